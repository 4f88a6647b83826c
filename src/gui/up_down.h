#pragma once
// The threshold's up-down arrows.
#include <QWidget>

class QToolButton;

namespace druvin::gui {

class UpDown : public QWidget {
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    int position() const { return position_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);
    // Kept within the range; raises changing() first when the value differs.
    void setPosition(int position);
    // One step per unit, wrapping around at both ends.
    void stepBy(int steps);

signals:
    // Before each change, with the position the control still holds.
    void changing(int position);
    void changed(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *up_;
    QToolButton *down_;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace druvin::gui
