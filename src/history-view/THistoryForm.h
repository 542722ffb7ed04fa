#pragma once
// The window "History": the units, worst health first, with their last
// read-out; for the selected unit its read-outs and the trend plots; Compare
// sets two read-outs side by side with every value the health rules look at,
// Open shows one in the State and Statistic windows as File > Open would.
// It reads the plant's server when the setting database names one, else the
// PC's own file, and shows what any program keeps there within a second or
// two, without Refresh.

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/Health.h"
#include "platform/ChildForm.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QSplitter;
class QVBoxLayout;
class IHistoryStore;
class THistoryWatch;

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
    QString Label(std::size_t index) const;
    std::vector<TReadoutRow> readouts_;
    std::vector<TTrendRow> trend_;
    std::size_t first_ = 0, second_ = 0;
};

// The History window's icon, in its frame and on the toolbar.
QIcon HistoryIcon();

// A unit as the list shows it: its summary and the health of its latest
// read-out, with the reason of the finding that raised it.
struct THistoryUnit {
    TUnitSummary Summary;
    THealthLevel Level = THealthLevel::Pass;
    std::string Reason;
};
// Every unit of a store, the worst health first, then by name.
std::vector<THistoryUnit> HistoryUnitsOf(IHistoryStore& store);

class THistoryForm : public TChildForm {
    Q_OBJECT
public:
    // `where`: a history file or a server's connection string; empty: the
    // plant's server when the setting database names one, else
    // DefaultHistoryPath(). The history is asked every `check` whether it
    // changed.
    explicit THistoryForm(QMdiArea* area, std::string where = {},
                          std::chrono::milliseconds check = std::chrono::milliseconds(1000));
    ~THistoryForm() override;

    // Reads the history again (units, then the selected unit's read-outs),
    // keeping what is selected.
    void Reload();
    void SelectUnit(const QString& unit);
    // Selects read-outs by their index in the unit's list.
    void SelectReadouts(const std::vector<int>& rows);

    // Places the window inside the visible part of its area, at the size
    // that shows every column where the area has room for it.
    void FitInArea();

    // Compare: the two selected read-outs (the first and the last of more);
    // one selected, or none (the latest), against its baseline.
    void CompareClick();
    // Open: the selected read-out through OpenReadout.
    void OpenClick();
    // After service: marks or unmarks the selected read-out as a baseline.
    void ServiceClick();

    // Shows a read-out's data file in the State and Statistic windows.
    std::function<void(const std::string& bytes)> OpenReadout;

    QTreeWidget* Units = nullptr;
    QTreeWidget* Readouts = nullptr;
    QTabWidget* Views = nullptr;  // the plots and the comparison
    TTrendPlots* Plots = nullptr;
    QTableWidget* Comparison = nullptr;
    QLabel* HealthText = nullptr;
    QLabel* CompareHint = nullptr;  // how to pick what Compare compares
    QLabel* Source = nullptr;       // where the window reads from
    QPushButton* CompareButton = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* ServiceButton = nullptr;
    QLabel* Problem = nullptr;  // why the history cannot be read, when it cannot

    // Column of the Units list.
    enum { UnitColumn, HealthColumn, LastColumn, CountColumn, NamedByColumn, LocationColumn, PortColumn, PcColumn };

private:
    QVBoxLayout* MakeLists(QSplitter* left);
    void MakeButtons(QVBoxLayout* column);
    void MakeViews();
    IHistoryStore& Store();
    void ShowProblem(const std::string& why);
    void ShowUnits(const std::vector<THistoryUnit>& units);
    // `keep`: the same unit again; its view changes only where the history did.
    void ShowUnit(bool keep);
    // The read-outs and the health of the latest; `selectedIds` stay selected.
    void FillReadouts(const std::vector<std::int64_t>& selectedIds);
    void ShowComparison(std::size_t first, std::size_t second);
    // The histograms of what is compared, else of what is selected.
    void ShowHistograms();
    void Watched(const THistoryMark& mark, const std::vector<THistoryUnit>& units);
    int ColumnsWidth(const QTreeWidget* tree) const;
    std::vector<int> SelectedRows() const;
    std::optional<std::size_t> RowOf(std::int64_t id) const;

    std::string where_;
    std::unique_ptr<IHistoryStore> store_;
    std::unique_ptr<THistoryWatch> watch_;
    std::optional<THistoryMark> mark_;  // of the history as shown
    QSplitter* sides_ = nullptr;
    std::vector<TReadoutRow> rows_;
    std::vector<TTrendRow> trend_;
    std::optional<std::pair<std::int64_t, std::int64_t>> compared_;  // the ids in the comparison
};
