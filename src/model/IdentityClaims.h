#pragma once

#include "protocol/Phone.h"

#include <QList>
#include <QString>
#include <optional>

// Which of the identities listed for one phone id the program may pair with. Two identities of
// one id on the network at once are a conflict: one of them is another device that can relay the
// user's code to the phone. A phone reset withdraws its old service before it announces the new
// one, so it never conflicts with itself.
namespace IdentityClaims {

enum class Standing {
    // One identity claims the id.
    clear,
    // Several do, and one is the identity remembered from pairing: only that one is used.
    knownAmongOthers,
    // Several do, no identity is remembered: none is used.
    rivals,
    // Several do, and none is the remembered one: none is used.
    strangers,
    // The one left after a conflict, not the remembered one: not used until it announces anew.
    survivor,
    // Discovery turned services away, so a rival may go unseen; not the remembered one.
    unchecked,
};

struct Verdict {
    // The claim to list and select, an index into the claims.
    qsizetype chosen = 0;
    Standing standing = Standing::clear;
};

// How many identities (fingerprints, ignoring the case of their digits) the claims hold.
[[nodiscard]] qsizetype identities(const QList<Phone>& claims);
// `claims`: the listed phones of one id, in list order, at least one. `current`: the fingerprint
// selected now, kept where nothing else decides.
[[nodiscard]] Verdict judge(const QList<Phone>& claims, const std::optional<QString>& remembered,
                            const QString& current = {});
// No pairing while the standing holds.
[[nodiscard]] bool refuses(Standing standing);
// What the pairing view says; empty for `clear`. `known`: the remembered fingerprint.
[[nodiscard]] QString warning(Standing standing, const QString& known);

} // namespace IdentityClaims
