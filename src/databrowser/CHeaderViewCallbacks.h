#pragma once
// The track table header's signals: a section the user moved or resized and
// a new sort become notification 13 (the user changed the columns) to the
// track browser, except while the header is initialising (the column set's
// own changes). One for the process, made when the first table is set up and
// never destroyed. Main thread.

#include <QObject>
#include <QPointer>

class QHeaderView;

class CHeaderViewCallbacks : public QObject {
public:
    // The one instance, made on first use.
    static CHeaderViewCallbacks* Get();
    void SetHeader(QHeaderView* header);
    QHeaderView* GetHeader() const { return i_header.data(); }

    void OnSortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void OnSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void OnSectionResized(int logicalIndex, int oldSize, int newSize);
    void OnSectionPressed(int logicalIndex);
    void OnSectionClicked(int logicalIndex);
    // Notification 13, as the three above send it.
    void NotifyChange();

    // The flag lives on the header ("INITHEADER"), so every user of that
    // header shares it; without a header it reads false and cannot be set.
    static bool isInitializing();
    static void setInitializing(bool initializing);

private:
    CHeaderViewCallbacks() = default;

    QPointer<QHeaderView> i_header;
};

// Sets the header-initialising flag for its scope and puts back what it
// found, so that scopes nest.
class ScHeaderInitializing {
public:
    ScHeaderInitializing();
    ~ScHeaderInitializing();
    ScHeaderInitializing(const ScHeaderInitializing&) = delete;
    ScHeaderInitializing& operator=(const ScHeaderInitializing&) = delete;

private:
    bool i_savedB;
};
