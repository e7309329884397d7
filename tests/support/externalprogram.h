#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The programs of other packages that the test helpers start (scripts/deps.sh --test installs
// their packages). A program that is missing or cannot be started ends the test run at once with
// a message naming the Debian package it comes from: a missing install step reads as just that,
// never as an empty result that a later check has to explain.
namespace ExternalProgram {

// The Debian package that provides `program`, as scripts/deps.sh names it.
QString package(const QString &program);

// The program's full path on the PATH.
QString path(const QString &program);

// Starts the program and waits until it runs.
void start(QProcess &process, const QString &program, const QStringList &arguments);

// Runs the program to its end; its exit code, or -1 when it crashed or took over `timeoutMs`.
int execute(const QString &program, const QStringList &arguments, int timeoutMs = 30000);

} // namespace ExternalProgram
