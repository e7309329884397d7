/*
 * Turns each read or write into a whole-file operation: the bytes are loaded and handed to an
 * IniText, then either a value is taken from it or its edited content replaces the file. Reads
 * treat a failed load as an empty file, while a write goes ahead only when the file is missing or
 * was read whole. Between calls an IniFile keeps just the path and the encoding, so the next call
 * sees what other programs changed.
 */
#include "files/inifile.h"

#include "files/iniinteger.h"
#include "files/initext.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Missing and Unreadable both come with empty bytes. Only writeString tells them apart: a missing
// file may be created, but an unreadable one must not be replaced.
enum class ReadOutcome
{
    Missing,
    Whole,
    Unreadable
};

struct FileContent
{
    ReadOutcome outcome = ReadOutcome::Missing;
    QByteArray bytes;
};

FileContent readWhole(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {ReadOutcome::Missing, {}};
    // A pipe or a device could block or never end.
    if (!info.isFile())
        return {ReadOutcome::Unreadable, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {ReadOutcome::Unreadable, {}};
    QByteArray bytes = file.readAll();
    // readAll reports a failure only through error() and may have returned part of the bytes by
    // then; writing that part back would drop the rest of the file.
    if (file.error() != QFileDevice::NoError)
        return {ReadOutcome::Unreadable, {}};
    return {ReadOutcome::Whole, std::move(bytes)};
}

// Makes the rename itself durable; a failure here cannot be undone any more, so it is ignored.
void syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

bool saveAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Writing straight into the old file could leave it half-written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The destructor removes the temporary file on every early return.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    // QSaveFile syncs too but ignores a failure, which is exactly the full-disk case on some
    // file systems.
    if (::fsync(file.handle()) != 0)
        return false;
    if (!file.commit())
        return false;
    // QSaveFile writes through a symbolic link to its target, so the folder to sync is the one
    // holding the target, which the canonical path gives.
    syncFolderOf(QFileInfo(path).canonicalFilePath());
    return true;
}

} // namespace

IniWriteError::IniWriteError(const QString &fullPath)
    : std::runtime_error(u"Impossible d'écrire dans %1"_s.arg(fullPath).toStdString())
    , m_fullPath(fullPath)
    , m_message(u"Impossible d'écrire dans %1"_s.arg(fullPath))
{}

IniFile::IniFile(QString fullPath, std::optional<TextEncoding> encoding)
    : m_fullPath(std::move(fullPath))
    , m_encoding(encoding)
{}

IniText IniFile::textOf(QByteArray bytes) const
{
    // The encoding may depend on the bytes, so it is settled before they are moved away.
    const TextEncoding encoding = m_encoding.value_or(languageFileEncoding(bytes));
    return IniText(std::move(bytes), encoding);
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultValue) const
{
    const FileContent content = readWhole(m_fullPath);
    return textOf(content.bytes).value(section, key).value_or(defaultValue);
}

qint32 IniFile::readInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    const FileContent content = readWhole(m_fullPath);
    const std::optional<QString> text = textOf(content.bytes).value(section, key);
    if (!text)
        return defaultValue;
    // A missing key and a text that is no 32-bit integer, such as "12a", both end in the default.
    return parseIniInteger(*text).value_or(defaultValue);
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value)
{
    const FileContent content = readWhole(m_fullPath);
    if (content.outcome == ReadOutcome::Unreadable)
        throw IniWriteError(m_fullPath);
    const QByteArray updated = textOf(content.bytes).withValue(section, key, value);
    if (!saveAtomically(m_fullPath, updated))
        throw IniWriteError(m_fullPath);
}

void IniFile::writeInteger(QStringView section, QStringView key, qint32 value)
{
    writeString(section, key, QString::number(value));
}
