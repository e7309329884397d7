#pragma once

#include <QString>

class QWidget;

// Texts that come from the language file are shown exactly as written. Qt would otherwise read
// them in three ways of its own: a text that looks like HTML becomes markup (and an <img> in it
// makes Qt open whatever file it names), "&" in a caption marks a keyboard shortcut, and "[*]" in
// a title marks an unsaved document.
namespace PlainText {

// The caption of a button, a check box or a group box that shows `text`, every "&" included.
QString asCaption(const QString &text);
// The text a caption made by asCaption shows.
QString fromCaption(const QString &caption);

// The window title that shows `text`, every "[*]" included.
QString asWindowTitle(const QString &text);

// Sets the widget's hint, shown as plain text whatever it holds. The widget's toolTip() stays
// the text itself, which is also what screen readers read.
void setToolTip(QWidget *widget, const QString &text);

} // namespace PlainText
