/*
 * Adapts the song store's query model for the track table. The factory makes every connection's
 * model one of these. ConfigureModel attaches the store's model to the window's table view, then
 * titles and hides its columns. The role overrides turn each cell's traits and browser record into
 * text, font and alignment. Key and column translations go through the store and assert when it is
 * missing.
 */
#include "databrowser/CBrowserModel_Table.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QSqlDatabase>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CButtonImpl.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CDataModelCallbacks.h"
#include "databrowser/CModelCell.h"
#include "display/QtToQD.h"
#include "foundation/AssertAlert.h"
#include "foundation/SS_TimeType.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "storage/SVDatabase.h"
#include "storage/csql_Database.h"

namespace {

constexpr UInt32 kKey_Rating = FourCC("rtng");
// The date's text leaves room for what the delegate paints at the cell's
// left.
constexpr int kDateInset = 19;

// Null without traits; ColumnFont passes that null on to the font styler.
const ControlFontStyleRec* FontRecord(const CDataTraits* traits) {
    return traits ? &traits->GetDesc().headerBtnDesc.btnFontStyle : nullptr;
}

// Right-aligned only when traits exist and the header button's font style is right-justified;
// without traits, left.
bool IsFlushRight(const CDataTraits* traits) {
    return traits && traits->GetDesc().headerBtnDesc.btnFontStyle.just == kTextJustRight;
}

// The factory handed to the store; the model is made without a parent, so Qt's object tree does
// not delete it.
QSqlQueryModel* MakeModel(const QSqlDatabase& connection) {
    return new CBrowserModel_Table(nullptr, connection);
}

} // namespace

CBrowserModel_Table::CBrowserModel_Table(QObject* parent, const QSqlDatabase& db)
    : QSqlRelationalTableModel(parent, db) {
    // Direct connections run the callbacks at the moment the layout signals are emitted, not later
    // through the event loop.
    QObject::connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this,
                     &CDataModelCallbacks::OnLayoutAboutToBeChanged, Qt::DirectConnection);
    QObject::connect(this, &QAbstractItemModel::layoutChanged, this, &CDataModelCallbacks::OnLayoutChanged,
                     Qt::DirectConnection);
}

CBrowserModel_Table::~CBrowserModel_Table() = default;

void CBrowserModel_Table::InstallModelFactory() {
    csql::Database::SetModelFactory(&MakeModel);
}

CBrowserView_Table* CBrowserModel_Table::ConfigureModel() {
    SVDatabase* sql = SVDatabase::Get();
    // A missing store is reported, but the view is still set up, with a null model.
    if (!sql) AssertAlert("sqlP", __FILE__, __LINE__);
    QBrowserWindow* window = QBrowserWindow::Get(false);
    CBrowserView_Table* view = window ? window->GetTableView() : nullptr;
    if (!view) {
        AssertAlert("tableViewP", __FILE__, __LINE__);
        return nullptr;
    }
    // A store model of another class also gives null, and the view is left without a model and
    // with no column setup.
    auto* model = sql ? dynamic_cast<CBrowserModel_Table*>(sql->GetModel()) : nullptr;
    view->setModel(model);
    QHeaderView* header = view->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!model) return view;
    const int count = sql->GetNumColumns();
    // Walks visual positions and maps each to its logical section, so a moved column is titled by
    // its logical index's key. For example, position 0 showing logical 3 gets key 3's title. Every
    // column starts hidden.
    for (int position = 0; position < count; ++position) {
        const int logical = header->logicalIndex(position);
        const CDataTraits* traits = CData::GetTraits(LogicalIndexToKey(logical));
        // A key with no traits gets an empty title.
        model->setHeaderData(logical, Qt::Horizontal, traits ? traits->GetTitle().q_str() : QString(),
                             Qt::DisplayRole);
        header->setSectionHidden(logical, true);
    }
    return view;
}

UInt32 CBrowserModel_Table::LogicalIndexToKey(int logicalIndex) {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) {
        AssertAlert("sqlP", __FILE__, __LINE__);
        return CM_Key_NONE;
    }
    return sql->LogicalIndexToKey(logicalIndex);
}

int CBrowserModel_Table::KeyToLogicalIndex(UInt32 key) {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) {
        AssertAlert("sqlP", __FILE__, __LINE__);
        return -1;
    }
    return sql->KeyToLogicalIndex(key);
}

QFont CBrowserModel_Table::ColumnFont(const QVariant& base, const CDataTraits* traits) {
    // A base that is not a font starts from the default QFont; the traits' font record, or null,
    // is then applied.
    QFont font = base.canConvert<QFont>() ? base.value<QFont>() : QFont();
    CMeta::SetCFontStyle(font, 0, FontRecord(traits));
    return font;
}

QVariant CBrowserModel_Table::data(const QModelIndex& index, int role) const {
    // Only display, font and alignment are answered here; other roles and an invalid index go to
    // the base model.
    const bool ours = role == Qt::DisplayRole || role == Qt::FontRole || role == Qt::TextAlignmentRole;
    if (!ours || !index.isValid()) return QSqlRelationalTableModel::data(index, role);
    CModelCell cell(index);
    CDataTraits* traits = cell.Traits();
    if (role == Qt::FontRole) return ColumnFont(QSqlRelationalTableModel::data(index, role), traits);
    // Cells are centred vertically and aligned horizontally by the column's header justification,
    // for example right for a right-justified key.
    if (role == Qt::TextAlignmentRole)
        return int((IsFlushRight(traits) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);

    // The delegate paints these cells; a text would show through.
    const UInt32 key = cell.KeyType();
    if (key == kCDB_Key_Color || key == kKey_Rating) return QString();
    // Traits are non-null whenever the type is not STRING, which makes the HasFlag call below
    // reachable only with traits.
    const CData::ValType type = traits ? traits->GetType() : CData::ValType_STRING;
    // Checkbox and popup-integer cells are painted as well, so they show no text.
    if (type == CData::ValType_BOOL || (type == CData::ValType_INTEGER && traits->HasFlag(kTrait_Popup)))
        return QString();
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    // A cell without a record shows empty rather than the dash.
    if (!record) return QString();
    const bool icon = traits && traits->HasIcon();
    // Date and icon columns are measured in the column's own font, taken from this method's
    // FontRole branch; other columns use the default font.
    const QFontMetricsF metrics(type == CData::ValType_DATE || icon ? data(index, Qt::FontRole).value<QFont>()
                                                                    : QFont());
    SuperString text;
    if (type == CData::ValType_DATE) {
        if (CFDateRef date = record->CopyAs_Date()) {
            Rect bounds = QtToQD(cell.GetCellRect());
            // The rect is QuickDraw's 16-bit form; a cell whose left edge is 100 leaves the date
            // room from 119 on.
            bounds.left = SInt16(bounds.left + kDateInset);
            // The date's wording is chosen to fit the inset bounds as measured by the metrics.
            text.GetBestPrettyDate(date, bounds, metrics);
            // The copied date is released once it has been formatted.
            CFRelease(date);
        }
    } else {
        text = record->GetAs_String();
    }
    // An empty value, or a date that could not be copied, shows as a dash.
    if (text.empty()) text = SuperString("-");
    // Icon columns prefix spacing, measured in the cell font, to leave room for the icon.
    if (icon) text = CButtonImpl::GetIconSpaceStr(metrics) + text;
    return text.q_str();
}

QVariant CBrowserModel_Table::headerData(int section, Qt::Orientation orientation, int role) const {
    QVariant result;
    if (orientation == Qt::Horizontal) {
        // Traits come from the section's key and are looked up for every horizontal role, though
        // only the three cases below use them.
        const CDataTraits* traits = CData::GetTraits(LogicalIndexToKey(section));
        switch (role) {
        case Qt::DisplayRole: {
            result = QSqlRelationalTableModel::headerData(section, orientation, role);
            if (result.isValid() && traits && traits->HasIcon()) {
                // The icon space is measured in the header's own font, taken from this method's
                // FontRole case.
                const QFontMetricsF metrics(headerData(section, orientation, Qt::FontRole).value<QFont>());
                result = (CButtonImpl::GetIconSpaceStr(metrics) + SuperString(result.toString())).q_str();
            }
            break;
        }
        case Qt::TextAlignmentRole:
            // A header's alignment has no vertical part.
            result = int(IsFlushRight(traits) ? Qt::AlignRight : Qt::AlignLeft);
            break;
        case Qt::FontRole:
            result = ColumnFont(QSqlRelationalTableModel::headerData(section, orientation, role), traits);
            break;
        default:
            break;
        }
    }
    // Vertical headers, other roles, and cases that produced nothing fall back to the base model.
    if (!result.isValid()) result = QSqlRelationalTableModel::headerData(section, orientation, role);
    return result;
}

QMimeData* CBrowserModel_Table::mimeData(const QModelIndexList& indexes) const {
    // Uses QAbstractItemModel's encoding directly, passing over the SQL model classes.
    return QAbstractItemModel::mimeData(indexes);
}

Qt::ItemFlags CBrowserModel_Table::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QSqlRelationalTableModel::flags(index);
    // The cell adjusts the base flags for its key; an invalid index keeps the base model's flags.
    if (index.isValid()) CModelCell(index).modifyFlags(result);
    return result;
}
