#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// The program's own French texts: the window's design texts, the Start/Stop captions and the
// information message used without a language file.

inline constexpr QStringView kStartCaption = u"Démarrer";
inline constexpr QStringView kStopCaption = u"Arrêter";
inline constexpr QStringView kCreditLine = u"Pendorak | https://pendorak.example/metronome";

// The French text of each language-file key: index = key number - 1 ("001" is index 0).
inline constexpr std::array<QStringView, 26> kFrenchTexts = {
    u"Réglage Tempo",
    u"Battement",
    u"Activé",
    u"Réglage Volume ", // the blank is part of the caption
    u"Choix Style",
    u"Démarrer",
    u"Arrêter",
    u"Tempo - Cliquez sur les flèches ci-contre...",
    u"Cliquez ici pour augmenter ou diminuer le tempo",
    u"Activation du battement  tous les X temps",
    u"Temps entre chaque battement",
    u"Cliquez ici pour préciser le temps entre chaque battement",
    u"Réglage du Volume",
    u"Style de battement n°1",
    u"Style de battement n°2",
    u"Style de battement n°3",
    u"Style de battement n°4",
    u"Cliquez ici pour lire les instructions",
    u"Cliquez ici pour démarrer et arrêter le métronome",
    u"Ce programme est un simple Métronome...",
    u"Réglez le Tempo, activez ou non le Battement",
    u"tous les X temps en choisissant son style,",
    u"ajustez le volume puis cliquez sur Démarrer !",
    u"NB : laissez la souris sur un élément pour",
    u"en avoir une brève description.",
    u"Métronome Kalvetro",
};

// The six lines of the information message are keys "020" to "025".
inline constexpr int kFirstInformationLineIndex = 19;
inline constexpr int kInformationLineCount = 6;

// The six built-in French lines of the information message.
QStringList builtInInformationLines();

// The information message: the first four lines, an empty line, the credit line, an empty line and
// the last two lines, joined by CR LF. Missing lines count as empty.
QString informationMessage(const QStringList &sixLines);
