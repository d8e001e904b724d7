#pragma once

class QLabel;
class QWidget;

// Word-wrapped texts that must show whole whatever the language and font.
namespace TextFit {

// A label placed by a layout: its minimum height follows its width from now
// on, so the layout cannot squeeze it below its text.
void holdHeight(QLabel* label);

// Labels placed by hand (forms without layouts): each word-wrapped one grows
// downwards to its text's height, as far as that leaves its siblings free.
void growPlacedLabels(QWidget* form);

} // namespace TextFit
