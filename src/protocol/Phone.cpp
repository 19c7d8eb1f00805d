/*
 * Decides when a phone's model is worth showing beside its name, and compares two phones field by
 * field.
 */
#include "protocol/Phone.h"

#include "text/Text.h"

std::optional<QString> Phone::modelLabel() const {
    if (!model || Text::equalsIgnoringCase(*model, name))
        return std::nullopt;
    return model;
}

QString Phone::displayName() const {
    const auto label = modelLabel();
    return label ? name + QStringLiteral(" (") + *label + QStringLiteral(")") : name;
}

// The models are dereferenced only once both phones are known to have one; two absent models count
// as equal.
bool operator==(const Phone& a, const Phone& b) {
    return Text::equals(a.id, b.id) && Text::equals(a.name, b.name) &&
           Text::equals(a.host, b.host) && a.port == b.port &&
           Text::equals(a.fingerprint, b.fingerprint) &&
           a.model.has_value() == b.model.has_value() &&
           (!a.model || Text::equals(*a.model, *b.model));
}
