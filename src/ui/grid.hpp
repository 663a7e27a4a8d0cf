#pragma once
// A grid: cells in rows and columns, each column as wide as its widest cell, no lines, not striped.
// Rows may hold fewer cells than others; `columns` is the most any row holds.
//
//     ui::Grid grid("##task_table", 5);
//     grid.next_cell(); ui::strong("Task");
//     grid.next_cell(); ui::strong("Progress");
//     grid.end_row();
#include <initializer_list>
#include <span>

namespace lumo::ui {

// A column of a grid with set widths: a fixed width, or stretched over what the fixed ones leave.
struct GridColumn {
    bool stretch = false;
    float width = 0.0f;

    static GridColumn fixed(float width) { return {false, width}; }
    static GridColumn stretch_over_rest() { return {true, 0.0f}; }
};

class Grid {
public:
    Grid(const char* id, int columns);
    // As wide as the space it is drawn in, with these columns.
    Grid(const char* id, std::initializer_list<GridColumn> columns);
    Grid(const char* id, std::span<const GridColumn> columns);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // Moves to the next cell of the current row; the first call after end_row() starts a new row.
    void next_cell();
    void end_row();

private:
    bool open_ = false;
    bool in_row_ = false;
};

}  // namespace lumo::ui
