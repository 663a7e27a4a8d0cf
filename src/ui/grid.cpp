/*
 * Ties an ImGui table to an object's lifetime: the constructor begins it and the destructor ends
 * it. When BeginTable declines, open_ stays false and cells are not advanced.
 */
#include "ui/grid.hpp"

#include <imgui.h>

namespace lumo::ui {
namespace {

constexpr ImGuiTableFlags GRID_FLAGS = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;

}  // namespace

Grid::Grid(const char* id, int columns) : open_(ImGui::BeginTable(id, columns, GRID_FLAGS)) {}

Grid::Grid(const char* id, std::initializer_list<GridColumn> columns)
    : Grid(id, std::span<const GridColumn>(columns.begin(), columns.size())) {}

Grid::Grid(const char* id, std::span<const GridColumn> columns)
    : open_(ImGui::BeginTable(id, static_cast<int>(columns.size()), GRID_FLAGS)) {
    // Columns may be set up only inside a table that BeginTable has opened.
    if (!open_) return;
    for (const GridColumn& column : columns) {
        if (column.stretch) {
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
        } else {
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column.width);
        }
    }
}

Grid::~Grid() {
    if (open_) {
        ImGui::EndTable();
    }
}

void Grid::next_cell() {
    if (!open_) {
        return;
    }
    // The row starts with its first cell, so a last end_row() leaves no empty row behind.
    if (!in_row_) {
        ImGui::TableNextRow();
        in_row_ = true;
    }
    ImGui::TableNextColumn();
}

void Grid::end_row() {
    in_row_ = false;
}

}  // namespace lumo::ui
