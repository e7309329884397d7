#pragma once

#include "../support/fakesoundservice.h"
#include "../support/testkit.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// A window over a private program folder: the icon library, and the settings and language files
// a test gives, with the folder as the current directory as the program expects.
class FormFixture
{
public:
    FormFixture(const QByteArray &settings, const QByteArray &language = {})
    {
        const QString program = qEnvironmentVariable("METRONOME_PROGRAM_DIR");
        QFile::copy(program + u"/PDK.dll", m_folder.filePath(QStringLiteral("PDK.dll")));
        if (!settings.isNull())
            write(QStringLiteral("Config.ini"), settings);
        if (!language.isNull())
            write(QStringLiteral("Res.gl"), language);
        QDir::setCurrent(m_folder.path());
        form = std::make_unique<TForm1>(sounds, UserFiles::inProgramFolder(m_folder.path() + u'/'));
    }
    ~FormFixture() { QDir::setCurrent(QDir::tempPath()); }

    QString file(const QString &name) const { return m_folder.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        TestKit::writeFile(file(name), bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("missing");
    }

    FakeSoundService sounds;
    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir m_folder;
};

// What a modal message box showed; the box is dismissed with OK as soon as it opens.
struct ShownMessage
{
    QString title;
    QString text;
    bool shown = false;
};

inline void answerNextMessage(ShownMessage &message, QObject *context, int attempts = 500)
{
    QTimer::singleShot(10, context, [&message, context, attempts] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box) {
            if (attempts > 0)
                answerNextMessage(message, context, attempts - 1);
            return;
        }
        message.shown = true;
        message.title = box->windowTitle();
        if (auto *text = box->findChild<QLabel *>(QStringLiteral("text")))
            message.text = text->text();
        QMetaObject::invokeMethod(box, "accept");
    });
}
