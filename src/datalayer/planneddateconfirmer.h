#pragma once
// The confirmation of a project's planned dates before they are written. The front end that
// runs the calculation interactively answers it with its dialog; the data layer only knows
// this seam, so the operating-system layer and the plain prompters need not know planned
// dates at all.

#include <QDate>
#include <QString>

namespace orva::lw {

// The planned dates offered for confirmation; the front end may change them.
struct PlannedDateConfirmation {
    QString clientId, engagement, project;
    QString clientName, templateName;
    QDate start, finish;          // null: no date
    bool offerAcceptAll = false;  // the variant with "Accept all project planned dates"
    bool acceptAll = false;       // out: the user ticked it
};

class PlannedDateConfirmer {
public:
    virtual ~PlannedDateConfirmer() = default;
    // True for Yes (the dates in `c` are then taken), false for No (both dates are cleared).
    virtual bool confirmPlannedDates(PlannedDateConfirmation& c) = 0;
};

}  // namespace orva::lw
