#include "soundbank.h"

#include "audio/sounddecoder.h"
#include "audio/soundtheme.h"
#include "files/programfolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
constexpr int kSettleMilliseconds = 50;
}

QString SoundBank::systemAlertSoundPath()
{
    return SoundTheme::find(u"bell"_s);
}

SoundBank::SoundBank(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &SoundBank::reloadChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SoundBank::noteChange);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &SoundBank::noteDirectoryChange);
}

SoundBank::SoundBank(const QString &alertSoundPath, QObject *parent)
    : SoundBank(parent)
{
    m_alertSoundPath = alertSoundPath;
}

SoundBank::~SoundBank()
{
    // A decode reads at most a few seconds of sound: waiting for it is short.
    if (m_reload)
        m_reload->wait();
}

std::shared_ptr<const Sound> SoundBank::defaultSound()
{
    if (!m_default) {
        // The sound theme is looked up only now: most starts never need it.
        m_default =
            SoundDecoder::decodeFile(m_alertSoundPath ? *m_alertSoundPath : systemAlertSoundPath());
        if (!m_default)
            m_default = SoundDecoder::synthesizedBeep();
    }
    return m_default;
}

std::shared_ptr<const Sound> SoundBank::sound(const QString &fileName)
{
    const QString path = ProgramFiles::byBareName(fileName);
    auto found = m_entries.find(path);
    if (found == m_entries.end()) {
        Entry entry = load(path);
        if (!entry.sound) // the default is decoded only when a file needs it
            entry.sound = defaultSound();
        found = m_entries.insert(path, entry);
        watch(path);
    }
    return found->sound;
}

void SoundBank::preload(const QStringList &fileNames)
{
    for (const QString &fileName : fileNames)
        sound(fileName);
}

SoundBank::Entry SoundBank::load(const QString &path)
{
    const QFileInfo info(path);
    Entry entry;
    entry.exists = info.exists();
    entry.size = entry.exists ? info.size() : -1;
    entry.modified = entry.exists ? info.lastModified() : QDateTime();
    entry.sound = SoundDecoder::decodeFile(path);
    return entry;
}

void SoundBank::watch(const QString &path)
{
    // The folder too: an editor that saves by renaming replaces the file we watched, and a missing
    // file may appear later.
    const QString directory = QFileInfo(path).absolutePath();
    if (!m_watcher.directories().contains(directory) && QFileInfo(directory).isDir())
        m_watcher.addPath(directory);
    if (!m_watcher.files().contains(path) && QFileInfo(path).exists())
        m_watcher.addPath(path);
}

void SoundBank::noteChange(const QString &path)
{
    if (!m_entries.contains(path))
        return;
    m_changed.insert(path);
    m_settle.start();
}

void SoundBank::noteDirectoryChange(const QString &directory)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (QFileInfo(it.key()).absolutePath() != directory)
            continue;
        const QFileInfo info(it.key());
        const bool changed =
            info.exists() != it->exists ||
            (info.exists() && (info.size() != it->size || info.lastModified() != it->modified));
        if (changed)
            noteChange(it.key());
    }
}

void SoundBank::reloadChanged()
{
    if (m_changed.isEmpty())
        return;
    if (m_reload) {
        m_settle.start(); // after the decode under way has been taken
        return;
    }
    const QSet<QString> changed = std::exchange(m_changed, {});
    m_reload.reset(QThread::create([this, changed] {
        // Only this thread touches m_reloaded until it has finished.
        for (const QString &path : changed)
            m_reloaded.insert(path, load(path));
    }));
    connect(m_reload.get(), &QThread::finished, this, &SoundBank::takeReloaded);
    m_reload->start();
}

void SoundBank::takeReloaded()
{
    m_reload->wait(); // it has finished its work; let it end before it goes
    m_reload.reset();
    for (auto it = m_reloaded.cbegin(); it != m_reloaded.cend(); ++it) {
        Entry entry = it.value();
        if (!entry.sound)
            entry.sound = defaultSound();
        m_entries.insert(it.key(), entry);
        watch(it.key());
    }
    m_reloaded.clear();
    Q_EMIT reloaded();
}
