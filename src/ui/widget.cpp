#include "ui/widget.h"

#include "common/base/fatal.h"

namespace orvane::ui {

AnyWidget::~AnyWidget() = default;
AnyOverlay::~AnyOverlay() = default;

void AnyMessage::wrong_type() { fatal("ui: a message of another type than the view's"); }

void diff_tree(Tree& tree, const AnyWidget& w) {
  if (tree.tag == w.tag()) {
    w.diff(tree);
  } else {
    tree = make_tree(w);
  }
}

void diff_children(Tree& tree, const std::vector<AnyElement>& children) {
  if (tree.children.size() > children.size()) tree.children.resize(children.size());
  for (size_t i = 0; i < tree.children.size(); ++i) diff_tree(tree.children[i], *children[i]);
  for (size_t i = tree.children.size(); i < children.size(); ++i) tree.children.push_back(make_tree(*children[i]));
}

}  // namespace orvane::ui
