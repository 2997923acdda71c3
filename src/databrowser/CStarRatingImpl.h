#pragma once
// The rating stars of a track cell: a value in half stars out of a maximum.
// The stars themselves are not drawn yet: a rating cell shows only its
// default painting. Main thread.

class QPainter;
class QStyleOptionViewItem;

class CStarRatingImpl {
public:
    CStarRatingImpl(int value, int maximum) : i_value(value), i_maximum(maximum) {}

    void paint(QPainter*, const QStyleOptionViewItem&, bool /*selected*/) const {}

    int GetValue() const { return i_value; }
    int GetMaximum() const { return i_maximum; }

private:
    int i_value;
    int i_maximum;
};
