#pragma once
// The trend window as assistive technology sees it: a window named by its title, whose four
// plots are charts named by their quantity (the views carry the names), and the drift label
// read by its text.

namespace trend {

// Installs the roles once; later calls do nothing.
void InstallTrendAccessibility();

}  // namespace trend
