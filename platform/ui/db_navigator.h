#pragma once
// TDBNavigator: the buttons that move through a data source's dataset and
// edit it: first, prior, next, last, insert, delete (asks "Datensatz
// löschen?" first), edit, post, cancel, refresh. Buttons are named
// "nbFirst" ... "nbRefresh"; each is enabled when its action can run. An
// action that a Before... handler stops (db::Abort) ends silently: the
// handler has told the user.

#include <QToolButton>
#include <QWidget>

#include <array>
#include <memory>

#include "platform/db/data_source.h"

namespace ui {

enum TNavigateBtn : int {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    void SetDataSource(db::TDataSource* source);
    // Shows only the buttons given.
    void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
    void BtnClick(TNavigateBtn button);
    QToolButton& Button(TNavigateBtn button) { return *buttons_[button]; }

private:
    class Link;
    void ZustandZeigen();
    void Ausfuehren(db::TDataSet& dataSet, TNavigateBtn button);

    std::unique_ptr<Link> link_;
    std::array<QToolButton*, 10> buttons_{};
};

}  // namespace ui
