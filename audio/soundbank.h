#pragma once

#include "audio/sound.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

// The sounds the program plays, decoded once and kept in memory (window thread only). A file that
// changes on disk is decoded again on a worker thread once it has settled, so that the window
// never waits for a decode while the user changes the beat; a file that is missing or not audio
// gives the default alert sound.
class SoundBank : public QObject
{
    Q_OBJECT

public:
    // The desktop sound theme's "bell" (audio/soundtheme.h); empty when no theme has one.
    static QString systemAlertSoundPath();

    // The default sound is the sound theme's bell, looked up when a file first needs it.
    explicit SoundBank(QObject *parent = nullptr);
    // `alertSoundPath`: the default sound's file; a built-in beep when it cannot be decoded.
    explicit SoundBank(const QString &alertSoundPath, QObject *parent = nullptr);
    ~SoundBank() override;
    Q_DISABLE_COPY(SoundBank)

    // A bare name is relative to the current directory. Decodes on first use only.
    std::shared_ptr<const Sound> sound(const QString &fileName);
    void preload(const QStringList &fileNames);

    std::shared_ptr<const Sound> defaultSound();

Q_SIGNALS:
    // Files that changed on disk have been decoded again.
    void reloaded();

private:
    struct Entry
    {
        std::shared_ptr<const Sound> sound;
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
    };

    // Any thread: decodes `path`; no sound when it is not one.
    static Entry load(const QString &path);
    void watch(const QString &path);
    void noteChange(const QString &path);
    void noteDirectoryChange(const QString &directory);
    void reloadChanged();
    void takeReloaded();

    std::optional<QString> m_alertSoundPath; // none: the sound theme's bell
    std::shared_ptr<const Sound> m_default;
    QHash<QString, Entry> m_entries; // by absolute path
    QFileSystemWatcher m_watcher;
    QSet<QString> m_changed;
    // A file is often written in several steps: decode once it has settled.
    QTimer m_settle;
    // Decodes the changed files; its results wait in m_reloaded until it has finished and they
    // are taken. Null when no decode is under way.
    std::unique_ptr<QThread> m_reload;
    QHash<QString, Entry> m_reloaded;
};
