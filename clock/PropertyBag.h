#pragma once
// The host's store of a control's saved properties: named values in the order they
// were written. A value equal to the default it is written with is left out, so the
// store holds only what differs from a new control.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

#include "clock/TickfaceExport.h"

namespace Tickface {

class TICKFACE_EXPORT PropertyBag {
public:
    // The stored value, or defaultValue when the name is absent.
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = QVariant()) const;
    // Stores the value, or drops the name when the value equals a given default.
    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue = QVariant());
    bool Contains(const QString& name) const;
    // Names in the order they were first written.
    QStringList Names() const;
    bool IsEmpty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }

    bool operator==(const PropertyBag& other) const { return entries_ == other.entries_; }

private:
    std::vector<std::pair<QString, QVariant>> entries_;
};

}  // namespace Tickface
