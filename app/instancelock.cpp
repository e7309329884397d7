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

// A folder only this user owns: a link or another user's folder would let someone else hold (or
// remove) our lock.
bool isPrivateFolder(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

} // namespace

QString InstanceLock::pathFor(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + u'/' + name + u".lock"_s;
    // Without it, one fixed place per user, whatever $TMPDIR says: two starts must meet the same
    // lock. The login manager's runtime folder when there is one, else the shared /tmp.
    const QString uid = QString::number(::getuid());
    const QString loginRuntime = u"/run/user/"_s + uid;
    if (isPrivateFolder(loginRuntime))
        return loginRuntime + u'/' + name + u".lock"_s;
    return u"/tmp/"_s + name + u'-' + uid + u".lock"_s;
}

InstanceLock::InstanceLock(const QString &name)
    : m_path(pathFor(name))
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
