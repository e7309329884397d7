#include "commandline.h"

#include "metronome/selectors.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

std::optional<int> handleInformationOptions(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Métronome: a tempo from %1 to %2 beats per minute, with an accent every N beats."_s
            .arg(Selectors::kTempoSlowest)
            .arg(Selectors::kTempoFastest));
    // Our own two options: Qt's --help-all would need an application object to list its own.
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Displays this help and exits."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Displays the version and exits."_s);
    parser.addOption(help);
    parser.addOption(version);
    // Unknown options are Qt's own or none of ours: they are not an error here.
    parser.parse(arguments);

    if (parser.isSet(help)) {
        // Without an application object the help cannot know the program's name.
        QString text = parser.helpText();
        text.replace(u"<executable_name>"_s, QFileInfo(arguments.value(0)).fileName());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("metronome %s\n", METRONOME_VERSION);
        return 0;
    }
    return std::nullopt;
}
