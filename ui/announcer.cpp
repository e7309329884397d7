#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

void tell(QWidget *about, QWidget *&, const QString &text)
{
    QAccessibleAnnouncementEvent said(about, text);
    QAccessible::updateAccessibility(&said);
}

#else

// Qt has no announcement, and its bridge sends a changed name with the object where the text
// belongs, which Orca drops. Orca reads a notification's labels as it shows: a notification of no
// size, so that nothing shows on the screen, holds the text and is shown again for each one.
class Notice : public QWidget
{
    Q_OBJECT

public:
    explicit Notice(QWidget *window)
        : QWidget(window)
        , m_label(new QLabel(this))
    {
        setObjectName(u"Announcement"_s);
        setGeometry(0, 0, 0, 0);
        m_label->setGeometry(0, 0, 0, 0);
        m_label->setTextFormat(Qt::PlainText);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void show(const QString &text)
    {
        // Orca reads the notification that shows; the one that hides says nothing.
        hide();
        setAccessibleName(text);
        m_label->setText(text);
        QWidget::show();
    }

private:
    QLabel *m_label;
};

QAccessibleInterface *accessibleNotice(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("Notice") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

void tell(QWidget *about, QWidget *&notice, const QString &text)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleNotice);
        return true;
    }();
    Q_UNUSED(installed)
    if (!notice)
        notice = new Notice(about->window());
    static_cast<Notice *>(notice)->show(text);
}

#endif

} // namespace

Announcer::Announcer(QWidget *about)
    : m_about(about)
{}

void Announcer::announce(const QString &text)
{
    if (QAccessible::isActive())
        tell(m_about, m_notice, text);
}

#include "announcer.moc"
