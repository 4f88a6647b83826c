#include "core/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace druvin;

namespace {

// A table of `n` data rows whose cells name their record, hidden cells included.
Table makeTable(int n)
{
    Table t;
    for (int r = 1; r <= n; ++r) {
        if (r > 1)
            t.addRow();
        for (int c = 0; c < Table::Columns; ++c)
            t.setCell(c, r, "r" + std::to_string(r) + "c" + std::to_string(c));
    }
    return t;
}

std::string record(const Table &t, int row)
{
    return std::string(t.cell(1, row).substr(0, t.cell(1, row).find('c')));
}

} // namespace

TEST(Table, StartsWithOneBlankDataRowAndClearMarker)
{
    Table t;
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.unsaved());
    EXPECT_EQ(t.cell(7, 1), "");
    EXPECT_EQ(t.cell(11, 1), "");
    EXPECT_EQ(t.cell(0, 5), "");
}

TEST(Table, ClearLeavesNoTraceAndKeepsMarker)
{
    Table t = makeTable(5);
    t.setCell(1, 0, "header");
    t.setUnsaved(true);
    t.ClearTableRows();
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.unsaved());
    EXPECT_EQ(t.cell(1, 0), "header");
    t.addRow();
    t.addRow();
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c < Table::Columns; ++c)
            EXPECT_EQ(t.cell(c, r), "");
}

TEST(Table, DeleteTheOnlyRowBlanksShownCellsKeepsHiddenAndClearsMarker)
{
    Table t = makeTable(1);
    t.setUnsaved(true);
    t.deleteCurrentRow();
    EXPECT_EQ(t.rowCount(), 2);
    for (int c = 0; c < Table::ShownColumns; ++c)
        EXPECT_EQ(t.cell(c, 1), "");
    EXPECT_EQ(t.cell(6, 1), "r1c6");
    EXPECT_EQ(t.cell(10, 1), "r1c10");
    // The hidden cells are still data, so nothing unsaved has gone yet.
    EXPECT_TRUE(t.unsaved());

    Table plain;
    plain.setCell(3, 1, "-1");
    plain.setUnsaved(true);
    plain.deleteCurrentRow();
    EXPECT_FALSE(plain.unsaved());
}

TEST(Table, DeleteOneOfManyKeepsTheRestUnsaved)
{
    Table t = makeTable(1000);
    t.setUnsaved(true);
    t.setCurrentRow(10);
    t.deleteCurrentRow();
    EXPECT_EQ(t.rowCount(), 1000);
    EXPECT_TRUE(t.unsaved());
}

TEST(Table, DeleteMiddleAndLastRows)
{
    Table t = makeTable(4);
    t.setCurrentRow(2);
    t.deleteCurrentRow();
    ASSERT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.currentRow(), 2);
    EXPECT_EQ(record(t, 2), "r3");   // not renumbered
    EXPECT_EQ(t.cell(7, 2), "r3c7"); // hidden cells travel with their row
    EXPECT_EQ(record(t, 3), "r4");

    t.setCurrentRow(3);
    t.deleteCurrentRow();
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.currentRow(), 2);
    t.addRow();
    EXPECT_EQ(t.cell(7, 3), "");
}

TEST(Table, MoveRowCarriesAllElevenCells)
{
    Table t = makeTable(5);
    t.moveRow(5, 2);
    const char *order[] = {"r1", "r5", "r2", "r3", "r4"};
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(record(t, r), order[r - 1]);
        EXPECT_EQ(t.cell(10, r), std::string(order[r - 1]) + "c10");
    }
    EXPECT_EQ(t.currentRow(), 2);
    t.moveRow(2, 5);
    EXPECT_EQ(record(t, 5), "r5");
    t.moveRow(0, 3); // the header never moves
    t.moveRow(3, 9);
    EXPECT_EQ(record(t, 3), "r3");
}

TEST(Table, ObserverSeesChangesInOrder)
{
    struct Log : TableObserver {
        std::string s;
        void beginReset() override { s += "R"; }
        void endReset() override { s += "r"; }
        void beginInsertRows(int a, int b) override { s += "I" + std::to_string(a) + std::to_string(b); }
        void endInsertRows() override { s += "i"; }
        void beginRemoveRows(int a, int b) override { s += "D" + std::to_string(a) + std::to_string(b); }
        void endRemoveRows() override { s += "d"; }
        void markerChanged(bool u) override { s += u ? "M" : "m"; }
    } log;
    Table t;
    t.setObserver(&log);
    t.addRow();
    t.setUnsaved(true);
    t.setCurrentRow(2);
    t.deleteCurrentRow();
    t.ClearTableRows();
    EXPECT_EQ(log.s, "I22iMD22dmRr");
}

// Rows are rewritten where they stand or moved to the end of their storage,
// which is compacted from time to time: after any mix of changes every cell
// must read as in a plain list of rows. Texts copied from the table's own
// cells, long texts (two-byte lengths) and shrinking texts are all met, one
// row at a time and many at once.
TEST(Table, ManyChangesReadBackAsAPlainListOfRows)
{
    Table t;
    std::vector<Table::Row> model(1);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 20000; ++step) {
        const int rows = static_cast<int>(model.size());
        const int r = static_cast<int>(next(static_cast<std::uint32_t>(rows))) + 1;
        const int c = static_cast<int>(next(Table::Columns));
        switch (next(9)) {
        case 0:
            t.addRow();
            model.emplace_back();
            break;
        case 1:
            if (rows > 1) {
                t.setCurrentRow(r);
                t.deleteCurrentRow();
                model.erase(model.begin() + (r - 1));
            }
            break;
        case 2: {
            const int to = static_cast<int>(next(static_cast<std::uint32_t>(rows))) + 1;
            t.moveRow(r, to);
            const Table::Row moving = model[static_cast<std::size_t>(r - 1)];
            model.erase(model.begin() + (r - 1));
            model.insert(model.begin() + (to - 1), moving);
            break;
        }
        case 3: {
            // A cell of another row, read from the table itself.
            const int from = static_cast<int>(next(static_cast<std::uint32_t>(rows))) + 1;
            const int fc = static_cast<int>(next(Table::Columns));
            t.setCell(c, r, t.cell(fc, from));
            model[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)] =
                model[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(fc)];
            break;
        }
        case 4: {
            const std::string long_(130 + next(300), static_cast<char>('a' + next(26)));
            t.setCell(c, r, long_);
            model[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)] = long_;
            break;
        }
        case 5: {
            const std::string texts[2] = {std::to_string(step), std::string(next(3), 'x')};
            const std::string_view views[2] = {texts[0], texts[1]};
            t.setCells(r, 4, views, 2);
            model[static_cast<std::size_t>(r - 1)][4] = texts[0];
            model[static_cast<std::size_t>(r - 1)][5] = texts[1];
            break;
        }
        case 6: {
            // Many rows at once: texts as long as before, shorter, longer,
            // long, and copies of the table's own cells.
            std::vector<int> picked;
            std::vector<std::string> owned;
            std::vector<std::string_view> views;
            const int firstCol = static_cast<int>(next(Table::Columns - 1));
            for (int row = 1; row <= rows; ++row) {
                if (next(3) != 0)
                    continue;
                picked.push_back(row);
                for (int k = 0; k < 2; ++k) {
                    const std::string_view old = t.cell(firstCol + k, row);
                    switch (next(5)) {
                    case 0:
                        owned.emplace_back(old.size(), 'e');
                        break;
                    case 1:
                        owned.emplace_back(old.size() / 2, 's');
                        break;
                    case 2:
                        owned.emplace_back(old.size() + 1 + next(4), 'g');
                        break;
                    case 3:
                        owned.emplace_back(130 + next(200), 'L');
                        break;
                    default:
                        owned.emplace_back(); // a view into the table, set below
                    }
                }
            }
            const std::vector<Table::Row> before = model;
            for (std::size_t i = 0; i < owned.size(); ++i) {
                const int row = picked[i / 2];
                if (owned[i].empty() && next(2) == 0) {
                    const int from = static_cast<int>(next(static_cast<std::uint32_t>(rows))) + 1;
                    const int fc = static_cast<int>(next(Table::Columns));
                    views.push_back(t.cell(fc, from));
                    owned[i] = before[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(fc)];
                } else {
                    views.push_back(owned[i]);
                }
                const std::size_t col = static_cast<std::size_t>(firstCol) + i % 2;
                model[static_cast<std::size_t>(row - 1)][col] = owned[i];
            }
            RowArena::Edits edits;
            for (std::size_t i = 0; i < views.size(); ++i) {
                if (i % 2 == 0)
                    edits.rows.push_back(static_cast<std::size_t>(picked[i / 2]));
                edits.text += views[i];
                edits.ends.push_back(edits.text.size());
            }
            t.setCells(edits, firstCol, 2);
            break;
        }
        default: {
            const std::string text = next(2) ? "" : "v" + std::to_string(step);
            t.setCell(c, r, text);
            model[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)] = text;
        }
        }
        if (step % 1000 == 999 || step == 19999) {
            ASSERT_EQ(t.dataRowCount(), static_cast<int>(model.size()));
            for (std::size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(t.row(static_cast<int>(i) + 1), model[i]) << "step " << step << ", row " << i + 1;
        }
    }
}
