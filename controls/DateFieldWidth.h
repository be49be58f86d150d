#pragma once
// The date fields of the forms (QDateEdit) are sized for every date they may
// show, not only for the one they show first: a month with a long name
// ("Sept", "September") in the locale's format must not be cut. GUI thread only.

class QDateEdit;

namespace controls {

// Makes the field at least as wide as its widest date of any month.
void FitDateField(QDateEdit* field);

}  // namespace controls
