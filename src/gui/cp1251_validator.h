#pragma once
#include <QValidator>

namespace druvin::gui {

// Accepts only texts whose every character Windows-1251 holds (U+FFFD being
// how its byte 0x98 is shown), and no control characters (a line break or
// Ctrl-Z would cut a file line short).
class Cp1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

} // namespace druvin::gui
