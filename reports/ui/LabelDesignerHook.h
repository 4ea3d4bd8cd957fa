// The label layout designer lives in a layer above the report windows, so a
// report window reaches it through an opener the program installs at
// start-up. While none is installed the window's label-layout item stays
// greyed with its hint.
#pragma once

#include <functional>

class QAbstractButton;
class QWidget;
class TGWLabelLayout;

// Shows the designer modally over AOwner for ALayout (which the designer
// changes only when the user saves), with AIconSource's icon.
using TLabelDesignerOpener =
    std::function<void(QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AIconSource)>;
// Installs an opener (empty: none) and returns the previous one.
TLabelDesignerOpener SetLabelDesignerOpener(TLabelDesignerOpener AOpener);
const TLabelDesignerOpener& LabelDesignerOpener();
