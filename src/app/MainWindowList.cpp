// The file list's conveniences beyond its described columns: the name
// column takes the room the others leave, and an empty list says how to
// fill it.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/RowCells.h"

namespace vx {

namespace {

// Keeps the hint over the whole viewport; the hint lets the mouse through,
// so clicks and drops reach the list.
class THintFollower final : public QObject {
 public:
  THintFollower(QLabel* hint, QObject* parent) : QObject(parent), Hint(hint) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Hint->setGeometry(static_cast<QWidget*>(watched)->rect());
    return false;
  }

 private:
  QLabel* Hint;
};

// The selection colour drawn over a row hides its check mark (the mark takes
// the selected text's colour on a box without a ground). A selected row's
// mark is drawn again as an unselected row shows it.
class TCheckMarkDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!(option.state & QStyle::State_Selected)) return;
    QStyleOptionViewItem check = option;
    initStyleOption(&check, index);
    if (!(check.features & QStyleOptionViewItem::HasCheckIndicator)) return;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget);
    check.state &= ~(QStyle::State_Selected | QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    check.state |= check.checkState == Qt::Checked   ? QStyle::State_On :
                   check.checkState == Qt::Unchecked ? QStyle::State_Off :
                                                       QStyle::State_NoChange;
    if (widget) check.palette = widget->palette();
    painter->fillRect(check.rect, check.palette.base());
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
  }
};

}  // namespace

void TForm1::CreateListExtras() {
  ListView1->setColumnCount(colCodecs + 1);
  ListView1->headerItem()->setText(colCodecs, QStringLiteral("Codecs"));
  ListView1->headerItem()->setTextAlignment(colCodecs, Qt::AlignCenter);
  ListView1->setColumnWidth(colCodecs, 150);
  ListView1->setColumnHidden(colCodecs, true);
  ActionShowCodecs = new QAction(QStringLiteral("Show Codecs Column"), this);
  ActionShowCodecs->setCheckable(true);
  connect(ActionShowCodecs, &QAction::toggled, this, [this](bool shown) {
    ListView1->setColumnHidden(colCodecs, !shown);
    if (shown && ListView1->columnWidth(colCodecs) < 40) ListView1->setColumnWidth(colCodecs, 150);
  });
  ListView1->header()->setContextMenuPolicy(Qt::ActionsContextMenu);
  ListView1->header()->addAction(ActionShowCodecs);
  SettleListColumns();
  ListView1->setItemDelegateForColumn(colFileName, new TCheckMarkDelegate(ListView1));
  QWidget* viewport = ListView1->viewport();
  ListHint = new QLabel(QStringLiteral("Add files with Ctrl+O or drop them here"), viewport);
  ListHint->setAlignment(Qt::AlignCenter);
  ListHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  ListHint->setEnabled(false);  // drawn in the palette's muted text colour
  ListHint->setGeometry(viewport->rect());
  viewport->installEventFilter(new THintFollower(ListHint, ListHint));
  auto follow = [this] { ListHint->setVisible(ListView1->topLevelItemCount() == 0); };
  QAbstractItemModel* rows = ListView1->model();
  connect(rows, &QAbstractItemModel::rowsInserted, this, follow);
  connect(rows, &QAbstractItemModel::rowsRemoved, this, follow);
  connect(rows, &QAbstractItemModel::modelReset, this, follow);
  follow();
}

void TForm1::SettleListColumns() {
  ListView1->header()->setSectionResizeMode(colFileName, QHeaderView::Stretch);
  ActionShowCodecs->setChecked(!ListView1->isColumnHidden(colCodecs));
}

}  // namespace vx
