#include "instancelock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// $XDG_RUNTIME_DIR is private to the user; without it, a per-user name in the temporary folder.
QString lockPath(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + u'/' + name + u".lock"_s;
    return QDir::tempPath() + u'/' + name + u'-' + QString::number(getuid()) + u".lock"_s;
}

} // namespace

InstanceLock::InstanceLock(const QString &name)
    : m_path(lockPath(name))
{
    // O_NOFOLLOW: in a shared temporary folder another user could plant a link in our name.
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0 || info.st_uid != ::getuid() || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        m_state = State::Acquired;
    else if (errno == EWOULDBLOCK)
        m_state = State::HeldElsewhere;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
