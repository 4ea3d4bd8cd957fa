/*
 * Checks the one-line ini texts of an upload target and of a report picture, read and written.
 * Target fields are separated by semicolons and quoted where needed, so any value survives.
 * Picture fields are a file name, three numbers and a flag, and one bad number refuses the text.
 * In both, a failed read can leave the fields before the fault already set, so a caller has to
 * look at the result before using the object.
 */
#include <gtest/gtest.h>

#include "reports/GrafikFeld.h"
#include "reports/WebServer.h"

namespace upload_and_pictures_test {

namespace {

// One stored text and the five values expected from it.
struct TTargetCase {
  const char* Text;
  const char* Server;
  const char* Dir;
  const char* User;
  const char* Password;
  bool Ssl;
};

class UploadTargetRead : public ::testing::TestWithParam<TTargetCase> {};

TEST_P(UploadTargetRead, ReadsFieldsOfTheText) {
  const TTargetCase& c = GetParam();
  TWebServer target;
  ASSERT_TRUE(target.ReadFromIniString(c.Text));
  EXPECT_EQ(target.Servername, c.Server);
  EXPECT_EQ(target.HostDirname, c.Dir);
  EXPECT_EQ(target.Username, c.User);
  EXPECT_EQ(target.PAssword, c.Password);
  EXPECT_EQ(target.UseSSL, c.Ssl);
}

// Missing fields at the end are no error: without a fourth field the password is empty. SSL is on
// for "1" alone, so an empty field, "0" and "ja" all leave it off. In the last text the quotes
// protect the semicolon of a;b, and the doubled quote gives a password of a quote and x.
INSTANTIATE_TEST_SUITE_P(
    Texts, UploadTargetRead,
    ::testing::Values(TTargetCase{"ftp.example.org;/www;anna;geheim;1;", "ftp.example.org", "/www", "anna", "geheim", true},
                      TTargetCase{"host;dir;user", "host", "dir", "user", "", false},
                      TTargetCase{"host;dir;user;pw;;", "host", "dir", "user", "pw", false},
                      TTargetCase{"host;dir;user;pw;0;", "host", "dir", "user", "pw", false},
                      TTargetCase{"host;dir;user;pw;ja;", "host", "dir", "user", "pw", false},
                      TTargetCase{"\"a;b\";dir;u;\"\"\"x\";1;", "a;b", "dir", "u", "\"x", true}));

TEST(UploadTarget, EmptyTextChangesNothing) {
  TWebServer target;
  target.Servername = "keep";
  EXPECT_TRUE(target.ReadFromIniString(""));
  EXPECT_EQ(target.Servername, "keep");
}

// The quote before dir is never closed, so the rest of the text cannot be split. The server name
// was stored before that point and stays.
TEST(UploadTarget, UnterminatedQuoteFailsAndKeepsTheFieldsBefore) {
  TWebServer target;
  EXPECT_FALSE(target.ReadFromIniString("host;\"dir;user;pw;1;"));
  EXPECT_EQ(target.Servername, "host");
}

// Passwords are free text: a ";" or a leading quote must not cut or shift
// the values behind them.
TEST(UploadTarget, AnyValueRoundTrips) {
  // Server and user name hold special characters as well, so a password written wrongly would show
  // up as shifted fields. UseSSL comes last and proves that the end of the text is still in step.
  for (const char* password : {"plain", "a;b", "\"quoted", "\"", "x\"y;\"", ";", ""}) {
    TWebServer target;
    target.Servername = "srv;1";
    target.HostDirname = "/out";
    target.Username = "\"user\"";
    target.PAssword = password;
    target.UseSSL = true;
    TWebServer copy;
    ASSERT_TRUE(copy.ReadFromIniString(target.WritetoIniString())) << password;
    EXPECT_EQ(copy.Servername, target.Servername);
    EXPECT_EQ(copy.HostDirname, target.HostDirname);
    EXPECT_EQ(copy.Username, target.Username);
    EXPECT_EQ(copy.PAssword, target.PAssword) << password;
    EXPECT_TRUE(copy.UseSSL);
  }
}

// Values that need no quotes are written without them, so plain texts keep their simple form. The
// clone must write the same text as its source.
TEST(UploadTarget, PlainValuesAreWrittenBare) {
  TWebServer target;
  target.Servername = "h";
  target.HostDirname = "d";
  target.Username = "u";
  target.PAssword = "p";
  EXPECT_EQ(target.WritetoIniString(), "h;d;u;p;0;");
  TWebServer clone;
  clone.Clone(target);
  EXPECT_EQ(clone.WritetoIniString(), "h;d;u;p;0;");
}

// Position, width and flag matter only where Ok is true.
struct TPictureCase {
  const char* Text;
  bool Ok;
  int X, Y, W;
  bool Emit;
};

class PictureRead : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(PictureRead, ReadsPositionWidthAndFlag) {
  const TPictureCase& c = GetParam();
  TGrafikFeld grafik("");
  ASSERT_EQ(grafik.ReadFromIniString(c.Text), c.Ok);
  // Compared before the early return on purpose: the file name is set even when a number behind it
  // is refused.
  EXPECT_EQ(grafik.Dateiname, "/pics/logo.png");
  if (!c.Ok) return;
  EXPECT_EQ(grafik.XPos, c.X);
  EXPECT_EQ(grafik.YPos, c.Y);
  EXPECT_EQ(grafik.Breite, c.W);
  EXPECT_EQ(grafik.IsEmitLabel, c.Emit);
}

// Blanks and a semicolon between the numbers are accepted, and a flag other than 1 reads as off. A
// word, the fraction 4.5 or a missing width fails, unlike a column text, which may stop early.
INSTANTIATE_TEST_SUITE_P(Texts, PictureRead,
                         ::testing::Values(TPictureCase{"/pics/logo.png,5,30,40,1,", true, 5, 30, 40, true},
                                           TPictureCase{"/pics/logo.png,5,30,40,0,", true, 5, 30, 40, false},
                                           TPictureCase{"/pics/logo.png, 5 ;30, 40,ja,", true, 5, 30, 40, false},
                                           TPictureCase{"/pics/logo.png,x,30,40,1,", false, 0, 0, 0, false},
                                           TPictureCase{"/pics/logo.png,5,30,4.5,1,", false, 0, 0, 0, false},
                                           TPictureCase{"/pics/logo.png,5,30", false, 0, 0, 0, false}));

// A position of -1 must survive writing and reading, since it is also what a new picture starts
// with, along with width 0 and the flag off.
TEST(Picture, RoundTripsAndListOwnsItsPictures) {
  TGrafikFeldListe list;
  list.InsertGrafik("/a/b.png", 12, -1, 33, true);
  EXPECT_EQ(list.Items(0).WritetoIniString(), "/a/b.png,12,-1,33,1,");
  TGrafikFeld copy("");
  ASSERT_TRUE(copy.ReadFromIniString(list.Items(0).WritetoIniString()));
  EXPECT_EQ(copy.WritetoIniString(), list.Items(0).WritetoIniString());
  TGrafikFeld fresh("/x.png");
  EXPECT_EQ(fresh.XPos, -1);
  EXPECT_EQ(fresh.YPos, -1);
  EXPECT_EQ(fresh.Breite, 0);
  EXPECT_FALSE(fresh.IsEmitLabel);
}

}  // namespace

}  // namespace upload_and_pictures_test
