#pragma once
// The window "History": the units with their last read-out and a health
// light; for the selected unit its read-outs and the trend plots; Compare
// sets two read-outs side by side, Open shows one in the State and Statistic
// windows as File > Open would.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "history/Health.h"
#include "platform/ChildForm.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

// The plots of one unit: counters, stop and brake angles, and the cycle-time
// histograms of two read-outs overlaid.
class TTrendPlots : public QWidget {
    Q_OBJECT
public:
    explicit TTrendPlots(QWidget* parent = nullptr);
    void SetUnit(std::vector<TReadoutRow> readouts, std::vector<TTrendRow> trend);
    // The two read-outs (indexes into the unit's) whose histograms are overlaid.
    void SetHistograms(std::size_t first, std::size_t second);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TReadoutRow> readouts_;
    std::vector<TTrendRow> trend_;
    std::size_t first_ = 0, second_ = 0;
};

// The History window's icon, in its frame and on the toolbar.
QIcon HistoryIcon();

class THistoryForm : public TChildForm {
    Q_OBJECT
public:
    // An empty path: DefaultHistoryPath().
    explicit THistoryForm(QMdiArea* area, std::string databasePath = {});

    // Reads the history again (units, then the selected unit's read-outs).
    void Reload();
    void SelectUnit(const QString& unit);
    // Selects read-outs by their index in the unit's list.
    void SelectReadouts(const std::vector<int>& rows);

    // Compare: the two selected read-outs, or the selected one and the one
    // before it, side by side with what changed.
    void CompareClick();
    // Open: the selected read-out through OpenReadout.
    void OpenClick();
    // After service: marks or unmarks the selected read-out as a baseline.
    void ServiceClick();

    // Shows a read-out's data file in the State and Statistic windows.
    std::function<void(const std::string& bytes)> OpenReadout;

    QTreeWidget* Units = nullptr;
    QTreeWidget* Readouts = nullptr;
    TTrendPlots* Plots = nullptr;
    QTableWidget* Comparison = nullptr;
    QLabel* HealthText = nullptr;
    QPushButton* CompareButton = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* ServiceButton = nullptr;
    QLabel* Problem = nullptr;  // why the history cannot be read, when it cannot

private:
    void ShowUnit();
    std::vector<int> SelectedRows() const;

    std::string path_;
    std::vector<TReadoutRow> rows_;
    std::vector<TTrendRow> trend_;
};
