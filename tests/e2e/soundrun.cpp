#include "soundrun.h"

#include "../support/testkit.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

MetronomeRun::MetronomeRun(const RunSettings &settings)
    : m_title(settings.title)
{
    const QString text = u"[METRONOME]\r\nLeTempo=%1\r\nBattActif=%2\r\nBattement=%3\r\n"
                         u"LeVolume=%4\r\nStyle=%5\r\n"_s.arg(settings.tempo)
                             .arg(settings.accentOn ? u"oui"_s : u"non"_s)
                             .arg(settings.accentInterval)
                             .arg(settings.volume)
                             .arg(settings.style);
    TestKit::writeFile(m_folder.file(u"Config.ini"_s), text.toLatin1());
    if (!settings.languageFile.isEmpty())
        QFile::copy(settings.languageFile, m_folder.file(u"Res.gl"_s));
}

QString MetronomeRun::stream() const
{
    return TestSoundServer::sinkInput(u"media.name = \"%1\""_s.arg(m_title));
}

QString MetronomeRun::identityMismatches() const
{
    const QString stream = this->stream();
    if (stream.isEmpty())
        return u"no stream named \"%1\""_s.arg(m_title);
    const QString id = QStringLiteral(METRONOME_APP_ID);
    const QStringList streamLines = {
        u"application.id = \"%1\""_s.arg(id), u"application.icon_name = \"%1\""_s.arg(id),
        u"application.name = \"%1\""_s.arg(m_title), u"media.name = \"%1\""_s.arg(m_title)};
    // The stream's client: the connection it was made on.
    const QRegularExpressionMatch client =
        QRegularExpression(u"\\n\\s*Client: (\\d+)\\n"_s).match(stream);
    QString clientBlock;
    for (const QString &block :
         TestSoundServer::pactl({u"list"_s, u"clients"_s}).split(u"Client #"_s)) {
        if (client.hasMatch() && block.startsWith(client.captured(1) + u'\n'))
            clientBlock = block;
    }
    const QStringList clientLines = {u"application.id = \"%1\""_s.arg(id),
                                     u"application.icon_name = \"%1\""_s.arg(id),
                                     u"application.name = \"%1\""_s.arg(m_title)};
    QStringList missing;
    for (const QString &line : streamLines) {
        if (!stream.contains(line))
            missing << u"stream: "_s + line;
    }
    for (const QString &line : clientLines) {
        if (!clientBlock.contains(line))
            missing << u"client: "_s + line;
    }
    return missing.isEmpty() ? QString()
                             : missing.join(u"; "_s) + u"\n"_s + stream + u"\n"_s + clientBlock;
}

MetronomeRun::~MetronomeRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MetronomeRun::start()
{
    m_folder.start(m_process);
    m_window = DesktopDriver::waitForWindow(m_title, 30000);
    return !m_window.isEmpty();
}

void MetronomeRun::click(QPoint point) const
{
    // Without --sync: xdotool waits for the pointer to move, forever when it is already there
    // (a second click on the same arrow). The move and the click go down one connection, so the
    // X server handles them in order all the same.
    DesktopDriver::run(u"xdotool"_s,
                       {u"mousemove"_s, u"--window"_s, m_window, QString::number(point.x()),
                        QString::number(point.y()), u"click"_s, u"1"_s});
}

void MetronomeRun::clickAtOnce(QPoint point)
{
    m_pointer.click(m_window, point);
}

void MetronomeRun::clickThen(QPoint first, int gapMs, QPoint second)
{
    QElapsedTimer gap;
    m_pointer.click(m_window, first);
    gap.start();
    // Slept most of the way, the rest waited out to the fraction of a millisecond.
    QThread::msleep(static_cast<unsigned long>(std::max(gapMs - 5, 0)));
    while (gap.nsecsElapsed() < qint64{gapMs} * 1'000'000) {
    }
    m_pointer.click(m_window, second);
}

void MetronomeRun::key(const QString &key) const
{
    DesktopDriver::key(m_window, key);
}

QByteArray MetronomeRun::picture(QRect region) const
{
    return m_pixels.read(m_window, region);
}

QString MetronomeRun::errorOutput()
{
    m_errors += QString::fromUtf8(m_process.readAllStandardError());
    return m_errors;
}

bool MetronomeRun::close()
{
    DesktopDriver::closeWindow(m_window);
    return m_process.waitForFinished(20000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QString MetronomeRun::storedSetting(const QString &key) const
{
    const QSettings ini(m_folder.file(u"Config.ini"_s), QSettings::IniFormat);
    return ini.value(u"METRONOME/"_s + key).toString();
}
