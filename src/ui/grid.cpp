#include "ui/grid.hpp"

#include <imgui.h>

namespace lumo::ui {
namespace {

constexpr ImGuiTableFlags GRID_FLAGS = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;

}  // namespace

Grid::Grid(const char* id, int columns) : open_(ImGui::BeginTable(id, columns, GRID_FLAGS)) {}

Grid::~Grid() {
    if (open_) {
        ImGui::EndTable();
    }
}

void Grid::next_cell() {
    if (!open_) {
        return;
    }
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
