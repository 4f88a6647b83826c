#pragma once
// The unsaved-data marker.
#include <QColor>
#include <QWidget>

namespace druvin::gui {

// A filled rectangle with a black outline; its fill colour is the state it shows.
class Shape : public QWidget {
public:
    explicit Shape(QWidget *parent = nullptr);
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor brush_ = Qt::white;
};

} // namespace druvin::gui
