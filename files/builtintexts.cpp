#include "files/builtintexts.h"

using namespace Qt::StringLiterals;

QStringList builtInInformationLines()
{
    QStringList lines;
    for (int i = 0; i < kInformationLineCount; ++i)
        lines.append(kFrenchTexts[kFirstInformationLineIndex + i].toString());
    return lines;
}

QString informationMessage(const QStringList &sixLines)
{
    const auto line = [&sixLines](int index) { return sixLines.value(index); };
    const QString crLf = u"\r\n"_s;
    return line(0) + crLf + line(1) + crLf + line(2) + crLf + line(3) + crLf + crLf + kCreditLine +
           crLf + crLf + line(4) + crLf + line(5);
}
