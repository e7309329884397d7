#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>

// The program's own French texts and where each shows: the window's texts, which the language file
// may replace, and the Start/Stop captions and the information message used without it.

inline constexpr QStringView kStartCaption = u"Démarrer";
inline constexpr QStringView kStopCaption = u"Arrêter";
inline constexpr QStringView kCreditLine = u"Pendorak | https://pendorak.example/metronome";

// Where a text of the window shows.
enum class TextPlace
{
    Caption,         // the caption of `control` (a group box, the check box, a label)
    Hint,            // the hint of `control`, which shows a caption of its own
    NamingHint,      // the hint of a control that shows no text: also its screen-reader name
    StartCaption,    // kept by the program for the Start/Stop button
    StopCaption,     // the same
    InformationLine, // a line of the information message
    WindowTitle,
};

// One text of the window: the language file replaces it under the key "001" for the first row of
// kWindowTexts, "002" for the second, and so on.
struct WindowText
{
    QStringView french; // the window's own text, shown without a language file
    TextPlace place;
    QStringView control = {}; // the object name of the control it belongs to
    // A picture or panel standing for that control, named after the text: left unnamed, a
    // screen reader would read it by the caption of the group it is in.
    QStringView picture = {};
};

inline constexpr std::array<WindowText, 26> kWindowTexts = {{
    {u"Réglage Tempo", TextPlace::Caption, u"Tempo", u"Image2"},
    {u"Battement", TextPlace::Caption, u"Beat", u"Image1"},
    {u"Activé", TextPlace::Caption, u"CheckBox1"},
    {u"Réglage Volume ", TextPlace::Caption, u"Volume", u"Image3"}, // the blank is in the caption
    {u"Choix Style", TextPlace::Caption, u"Label8", u"Panel1"},
    {kStartCaption, TextPlace::StartCaption, u"Button1"},
    {kStopCaption, TextPlace::StopCaption},
    {u"Tempo - Cliquez sur les flèches ci-contre...", TextPlace::NamingHint, u"MaskEdit1"},
    {u"Cliquez ici pour augmenter ou diminuer le tempo", TextPlace::NamingHint, u"UpDown1"},
    {u"Activation du battement  tous les X temps", TextPlace::Hint, u"CheckBox1"},
    {u"Temps entre chaque battement", TextPlace::NamingHint, u"MaskEdit2"},
    {u"Cliquez ici pour préciser le temps entre chaque battement", TextPlace::NamingHint,
     u"UpDown2"},
    {u"Réglage du Volume", TextPlace::NamingHint, u"TrackBar1"},
    {u"Style de battement n°1", TextPlace::NamingHint, u"RadioButton1"},
    {u"Style de battement n°2", TextPlace::NamingHint, u"RadioButton2"},
    {u"Style de battement n°3", TextPlace::NamingHint, u"RadioButton3"},
    {u"Style de battement n°4", TextPlace::NamingHint, u"RadioButton4"},
    {u"Cliquez ici pour lire les instructions", TextPlace::NamingHint, u"Image7"},
    {u"Cliquez ici pour démarrer et arrêter le métronome", TextPlace::Hint, u"Button1"},
    {u"Ce programme est un simple Métronome...", TextPlace::InformationLine},
    {u"Réglez le Tempo, activez ou non le Battement", TextPlace::InformationLine},
    {u"tous les X temps en choisissant son style,", TextPlace::InformationLine},
    {u"ajustez le volume puis cliquez sur Démarrer !", TextPlace::InformationLine},
    {u"NB : laissez la souris sur un élément pour", TextPlace::InformationLine},
    {u"en avoir une brève description.", TextPlace::InformationLine},
    {u"Métronome Kalvetro", TextPlace::WindowTitle},
}};

// The window's own texts, in key order.
QStringList frenchTexts();

// The information message's lines: as many as the table has (six).
inline constexpr int kInformationLineCount = static_cast<int>(
    std::count_if(kWindowTexts.begin(), kWindowTexts.end(),
                  [](const WindowText &text) { return text.place == TextPlace::InformationLine; }));

// The lines of the information message among texts in key order.
QStringList informationLines(const QStringList &texts);

// The six built-in French lines of the information message.
QStringList builtInInformationLines();

// The information message: the first four lines, an empty line, the credit line, an empty line and
// the last two lines, joined by CR LF. Missing lines count as empty.
QString informationMessage(const QStringList &sixLines);
