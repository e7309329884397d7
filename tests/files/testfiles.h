#pragma once

#include "../support/testkit.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>

#include <csignal>
#include <sys/resource.h>

// Small helpers shared by the tests of files/: whole files in and out, byte for byte.

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    TestKit::writeFile(path, bytes);
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A byte string that may hold NUL bytes, taken whole from a literal.
template<qsizetype N> QByteArray bytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// The text in UTF-16 after its byte-order mark, as Notepad saves "Unicode" (little-endian) and
// "Unicode big endian", made by Qt's own encoder.
inline QByteArray utf16Bytes(QStringView text, bool bigEndian = false)
{
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Lowers the largest file this process may write, as a full disk would, for one scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    Q_DISABLE_COPY(FileSizeLimit)

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
