#pragma once

#include <QString>

// Text a phone sent (file names, SMS senders and bodies, phone names) as the window shows it.
namespace PhoneText {

// The text with every character that could disguise it shown as U+FFFD: bidirectional embeddings,
// overrides and isolates (U+202A–U+202E, U+2066–U+2069), which make "photo\u202Egpj.exe" read as
// "photoexe.jpg", and the other invisible format characters (category Cf). Kept are the two
// joiners (emoji sequences, Indic and Arabic scripts) and the implicit direction marks LRM, RLM
// and ALM, which right-to-left texts need and which cannot reorder letters.
[[nodiscard]] QString shown(const QString& text);

} // namespace PhoneText
