// The file list's conveniences beyond its described columns: the name
// column takes the room the others leave, and an empty list says how to
// fill it.
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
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

}  // namespace

void TForm1::CreateListExtras() {
  StretchNameColumn();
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

void TForm1::StretchNameColumn() { ListView1->header()->setSectionResizeMode(colFileName, QHeaderView::Stretch); }

}  // namespace vx
