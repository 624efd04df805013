// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/msgbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

#include "link/link_ui.h"

namespace quirel {
namespace {

// Time-outs are recorded instead of timed; a test fires them when it wants.
class MsgBoxTest : public ::testing::Test {
 protected:
  // One armed time-out: its length in milliseconds and the callback that answers the box when the
  // test calls it.
  struct Pending {
    int ms;
    std::function<void()> fire;
  };
  void SetUp() override {
    // No timer is started here; each request is only stored in pending.
    SetMsgBoxTimeoutArmer([this](QObject*, int ms, std::function<void()> fire) { pending.push_back({ms, fire}); });
  }
  // The armer captures this, so it is cleared before the fixture and its pending list go away.
  void TearDown() override { SetMsgBoxTimeoutArmer(nullptr); }

  // Runs f on the next turn of the event loop (inside the box's own loop).
  static void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }
  // Null when no modal widget is active or it is not a QMessageBox.
  static QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }
  // Sorted, so a comparison does not depend on the order the box lays out its buttons.
  static QStringList Captions(QMessageBox* b) {
    QStringList out;
    for (QAbstractButton* x : b->buttons()) out << x->text();
    out.sort();
    return out;
  }

  std::vector<Pending> pending;
};

TEST_F(MsgBoxTest, TimeOutAnswersWithTheDefaultButton) {
  struct Case {
    const char* name;
    int style;
    int answer;
  };
  // A time-out answers with the style's default button. For example, RetryCancel with
  // DefaultButton2 picks the second button, Cancel. Style 292 is expected to give No.
  const std::vector<Case> cases = {
      {"STOP question: Yes/No, No default", 292, mb::No},
      {"Yes/No, first default", mb::YesNo | mb::Question, mb::Yes},
      {"OK only", mb::Exclamation, mb::Ok},
      {"Retry/Cancel, second default", mb::RetryCancel | mb::DefaultButton2, mb::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so pending[0] is this case's own time-out.
    pending.clear();
    // Queued before the blocking call. It runs inside the box's event loop, then fires the
    // recorded time-out.
    Soon([this] {
      ASSERT_EQ(pending.size(), 1u);
      pending[0].fire();
    });
    // The time-out is passed as 5 and reaches the armer as 5000 ms. The two caption lists are
    // equal, so the captions stay as they are.
    EXPECT_EQ(MsgBox_Custom(nullptr, "DO YOU REALLY WANT TO STOP?", c.style, "Stop pressed", 5, -1, -1, "", nullptr, 0,
                            "&Yes,&No", "&Yes,&No"),
              c.answer);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].ms, 5000);
  }
}

TEST_F(MsgBoxTest, OperatorAnswerBeatsTheTimeOut) {
  Soon([] {
    QMessageBox* b = OpenBox();
    ASSERT_NE(b, nullptr);
    for (QAbstractButton* x : b->buttons())
      if (x->text() == "&Yes") x->click();
  });
  // The default for style 292 is No, so a Yes result shows that the click, not the time-out,
  // answered the box.
  EXPECT_EQ(MsgBox_Custom(nullptr, "Q?", 292, "T", 5, -1, -1, "", nullptr, 0, "&Yes,&No", "&Yes,&No"), mb::Yes);
  // The late time-out finds its box gone and does nothing.
  ASSERT_EQ(pending.size(), 1u);
  // Firing after the box has closed must not crash; the test checks nothing further.
  pending[0].fire();
}

TEST_F(MsgBoxTest, NoTimeOutArmsNoTimer) {
  Soon([] { OpenBox()->defaultButton()->click(); });
  // A time-out of 0 never calls the armer.
  EXPECT_EQ(MsgBox_Custom(nullptr, "Q?", mb::YesNo, "T", 0), mb::Yes);
  EXPECT_TRUE(pending.empty());
}

TEST_F(MsgBoxTest, CaptionsAreReplacedOneByOne) {
  QStringList seen;
  Soon([&] {
    QMessageBox* b = OpenBox();
    seen = Captions(b);
    EXPECT_EQ(b->windowTitle(), "Cancel");
    EXPECT_EQ(b->text(), "ARE YOU SURE?\nSECOND LINE");
    b->defaultButton()->click();
  });
  // The lists are paired by position: &Yes becomes &Delete, while the empty second entry leaves
  // &No unchanged. The "\r\n" in the text is shown as "\n". The default button still returns
  // mb::No after its caption is replaced.
  EXPECT_EQ(MsgBox_Custom(nullptr, "ARE YOU SURE?\r\nSECOND LINE", 292, "Cancel", 0, -1, -1, "", nullptr, 0,
                          "&Delete,", "&Yes,&No"),
            mb::No);
  EXPECT_EQ(seen, (QStringList{"&Delete", "&No"}));

  Soon([&] {
    seen = Captions(OpenBox());
    OpenBox()->defaultButton()->click();
  });
  // Identical lists replace nothing.
  MsgBox_Custom(nullptr, "Q", 292, "T", 0, -1, -1, "", nullptr, 0, "&Yes,&No", "&Yes,&No");
  EXPECT_EQ(seen, (QStringList{"&No", "&Yes"}));

  // Only one list given: nothing is replaced.
  Soon([&] {
    seen = Captions(OpenBox());
    OpenBox()->defaultButton()->click();
  });
  // An empty second list disables replacement, even though the first list is not empty.
  MsgBox_Custom(nullptr, "Q", 292, "T", 0, -1, -1, "", nullptr, 0, "Go,Stay", "");
  EXPECT_EQ(seen, (QStringList{"&No", "&Yes"}));
}

TEST_F(MsgBoxTest, TwoBoxesEachAnswerOnlyThemselves) {
  int inner = 0;
  Soon([&] {
    // The outer box is open and its time-out is the only one armed.
    ASSERT_EQ(pending.size(), 1u);  // the exit question
    Soon([&] {
      ASSERT_EQ(pending.size(), 2u);  // and the STOP question over it
      // The outer box's time-out first: it must not answer the inner box.
      pending[0].fire();
      Soon([&] { pending[1].fire(); });
    });
    // Opened inside the outer box's loop; its own time-out becomes pending[1].
    inner = MsgBox_Custom(nullptr, "STOP?", mb::OkCancel, "Inner", 5);
  });
  // The outer time-out fired while the inner box was on top. The outer box still returns No, its
  // default, once the inner box has closed.
  const int outer = MsgBox_Custom(nullptr, "EXIT?", 292, "Outer", 5);
  EXPECT_EQ(inner, mb::Ok);
  EXPECT_EQ(outer, mb::No);
}

TEST_F(MsgBoxTest, CheckBoxStateIsReturned) {
  Soon([] {
    QMessageBox* b = OpenBox();
    ASSERT_NE(b->checkBox(), nullptr);
    EXPECT_EQ(b->checkBox()->text(), "Do not ask again");
    b->checkBox()->setChecked(true);
    b->defaultButton()->click();
  });
  // Set to 1 if the check box was checked when the box closed.
  int state = 0;
  MsgBox_Custom(nullptr, "Q", mb::OkOnly, "T", 0, -1, -1, "Do not ask again", &state);
  EXPECT_EQ(state, 1);
}

TEST(MsgBoxHelpers, CaptionListsAndStyles) {
  EXPECT_EQ(Split_Captions("&Yes,&No"), (std::vector<std::string>{"&Yes", "&No"}));
  EXPECT_EQ(Split_Captions("OK"), std::vector<std::string>{"OK"});
  // A trailing comma yields an empty last entry, and an empty string yields no entries at all.
  EXPECT_EQ(Split_Captions("A,"), (std::vector<std::string>{"A", ""}));
  EXPECT_TRUE(Split_Captions("").empty());
  EXPECT_EQ(Style_Default(292), mb::No);
  EXPECT_EQ(Style_Default(48), mb::Ok);
  // Adding 512 selects the third button, which for YesNoCancel is Cancel.
  EXPECT_EQ(Style_Default(mb::YesNoCancel | 512), mb::Cancel);
  EXPECT_EQ(Style_Default(mb::OkOnly | 512), mb::Ok);  // beyond the last button
  EXPECT_EQ(Style_Buttons(mb::AbortRetryIgnore), (std::vector<int>{mb::Abort, mb::Retry, mb::Ignore}));
}

}  // namespace
}  // namespace quirel
