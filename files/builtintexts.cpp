/*
 * Derives lists and the information message from kWindowTexts, whose row order is the index that
 * frenchTexts() and informationLines() share.
 */
#include "files/builtintexts.h"

using namespace Qt::StringLiterals;

QStringList frenchTexts()
{
    QStringList texts;
    for (const WindowText &text : kWindowTexts)
        texts.append(text.french.toString());
    return texts;
}

QStringList informationLines(const QStringList &texts)
{
    QStringList lines;
    for (std::size_t i = 0; i < kWindowTexts.size(); ++i) {
        // value() gives an empty text where `texts` is shorter than the table, so the lines after
        // it keep their places.
        if (kWindowTexts[i].place == TextPlace::InformationLine)
            lines.append(texts.value(static_cast<qsizetype>(i)));
    }
    return lines;
}

QStringList builtInInformationLines()
{
    return informationLines(frenchTexts());
}

QString informationMessage(const QStringList &sixLines)
{
    const auto line = [&sixLines](int index) { return sixLines.value(index); };
    const QString crLf = u"\r\n"_s;
    return line(0) + crLf + line(1) + crLf + line(2) + crLf + line(3) + crLf + crLf + kCreditLine +
           crLf + crLf + line(4) + crLf + line(5);
}
