#pragma once

#include <QString>

#include <stdexcept>

// A write to an INI file failed; the file on disk is as it was before the write.
// message() is the text shown to the user, without its final period.
class IniWriteError : public std::runtime_error
{
public:
    explicit IniWriteError(const QString &fullPath);

    QString message() const { return m_message; }
    QString fullPath() const { return m_fullPath; }

private:
    QString m_fullPath;
    QString m_message;
};
