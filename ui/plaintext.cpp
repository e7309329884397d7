#include "plaintext.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Shows a widget's hint itself, escaped, in place of Qt's guess at its format.
class PlainToolTipFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString text = widget->toolTip();
        if (text.isEmpty())
            return false; // Qt passes the event on to the parent
        // "pre" keeps every blank and tab, as a plain hint shows them, and breaks no line.
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           u"<p style=\"white-space:pre\">"_s + text.toHtmlEscaped() + u"</p>"_s,
                           widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

constexpr QLatin1StringView kFilterName("plainToolTip");

} // namespace

namespace PlainText {

QString asCaption(const QString &text)
{
    QString caption = text;
    return caption.replace(u'&', u"&&"_s);
}

QString fromCaption(const QString &caption)
{
    QString text = caption;
    return text.replace(u"&&"_s, u"&"_s);
}

QString asWindowTitle(const QString &text)
{
    QString title = text;
    return title.replace(u"[*]"_s, u"[*][*]"_s);
}

void setToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(text);
    if (!widget->findChild<QObject *>(kFilterName, Qt::FindDirectChildrenOnly)) {
        auto *filter = new PlainToolTipFilter(widget);
        filter->setObjectName(kFilterName);
        widget->installEventFilter(filter);
    }
}

} // namespace PlainText
