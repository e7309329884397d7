/*
 * Builds a fixed-size modal box from an icon, a wrapped text and an OK button, and centres it each
 * time it is shown. showModal is the blocking way in: it makes the dialog on the stack and runs it
 * until it closes. The constructor caps the text width and showEvent places the window, both
 * through screenFor, so they measure the same screen as long as the parent stays on it.
 */
#include "messagedialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QStyle::StandardPixmap iconFor(MessageDialog::Kind kind)
{
    switch (kind) {
    case MessageDialog::Kind::Warning:
        return QStyle::SP_MessageBoxWarning;
    case MessageDialog::Kind::Information:
        return QStyle::SP_MessageBoxInformation;
    case MessageDialog::Kind::Error:
        return QStyle::SP_MessageBoxCritical;
    }
    // Reached only by a value outside the enumerators: the named kinds have returned above.
    return QStyle::SP_MessageBoxInformation;
}

// Null only when there is no screen at all, which is why both callers test the result.
QScreen *screenFor(const QWidget *widget)
{
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

MessageDialog::MessageDialog(Kind kind, const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"MessageDialog"_s);
    setModal(true);
    setWindowTitle(title);

    auto *icon = new QLabel(this);
    icon->setObjectName(u"icon"_s);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(iconFor(kind), nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setAccessibleName(title);

    m_text = new QLabel(text, this);
    m_text->setObjectName(u"text"_s);
    // A text that looks like markup is shown letter for letter.
    m_text->setTextFormat(Qt::PlainText);
    // Wrapping gives the maximum width set below its effect: with 1920 pixels available and a
    // 32-pixel icon, the text gets 960 - 32 - 48 = 880.
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(u"OK"_s);
    ok->setDefault(true); // Enter
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(8);
    row->addWidget(m_text, 1);
    auto *column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    // The window follows the layout's size hint, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Never wider than half the screen: longer lines wrap.
    if (QScreen *screen = screenFor(parent))
        m_text->setMaximumWidth(screen->availableGeometry().width() / 2 - iconSize - 48);
}

void MessageDialog::showModal(Kind kind, const QString &title, const QString &text, QWidget *parent)
{
    MessageDialog dialog(kind, title, text, parent);
    dialog.exec(); // Esc rejects, Enter and the button accept: all of them just close it
}

QString MessageDialog::titleFor(Kind kind)
{
    switch (kind) {
    case Kind::Warning:
        return u"Avertissement"_s;
    case Kind::Information:
        return u"Information"_s;
    case Kind::Error:
        return u"Erreur"_s;
    }
    return {};
}

void MessageDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *screen = screenFor(parentWidget())) {
        // The frame includes the title bar and borders, so the whole window is centred, not just
        // its contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}
