#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The single-byte code page our INI files use on disk. Qt 6 has no converter for it, and Latin-1
// is not a substitute: bytes 0x80-0x9F hold letters and signs such as "€" (0x80) and "œ" (0x9C).
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the
// control characters of the same number, as the platform that made these files does, so every
// byte sequence survives a decode and re-encode unchanged.

QString decodeWindows1252(QByteArrayView bytes);

// Characters the code page cannot hold become one "?" each (a surrogate pair counts as one).
QByteArray encodeWindows1252(QStringView text);
