#pragma once

#include <QString>

class QWidget;

// Sets a window's title exactly as given. Qt puts the application's name in the title bar when a
// title is empty; a blank title here stays blank in the window manager's title bar too.
void setExactWindowTitle(QWidget *window, const QString &title);
