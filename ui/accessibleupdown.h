#pragma once

// Makes screen readers see our arrows (UpDown) as a spin box with its value and range, whose
// increase and decrease actions step as the arrows do. Safe to call more than once.
void installAccessibleUpDown();
