<?xml version="1.0" encoding="utf-8"?>
<!-- The view stylesheet: draws every page of the player from its page document.
     Roots: register (registration), test-head (title), test-out (run and stop
     pages), test-results (report). Values written one per line in the page
     documents are compared and shown with white space normalised. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8" indent="no"/>

  <!-- Pseudo-URL prefixes; the same values are used by the shell and the viewer bridge. -->
  <xsl:variable name="cmd" select="'http://cmd.invalid'"/>
  <xsl:variable name="sysres" select="'http://sysres.invalid'"/>

  <!-- A parameter is on when its value equals the number 1. -->
  <xsl:param name="skipbtn" select="1"/>
  <xsl:param name="run-section-name" select="1"/>
  <xsl:param name="run-question-info" select="1"/>
  <xsl:param name="run-section-info" select="1"/>
  <xsl:param name="run-rating-info" select="1"/>
  <xsl:param name="run-time-left" select="1"/>
  <xsl:param name="end-question-info" select="1"/>
  <xsl:param name="end-section-info" select="1"/>
  <xsl:param name="end-rating-info" select="1"/>
  <xsl:param name="end-time-info" select="1"/>
  <xsl:param name="end-mark" select="1"/>
  <xsl:param name="report-view-allow" select="1"/>
  <xsl:param name="save-result-required" select="0"/>
  <xsl:param name="rep-question-info" select="0"/>
  <xsl:param name="rep-section-info" select="0"/>
  <xsl:param name="rep-rating-info" select="0"/>
  <xsl:param name="rep-time-info" select="0"/>
  <xsl:param name="rep-mark" select="1"/>
  <xsl:param name="rep-insect-question-info" select="1"/>
  <xsl:param name="rep-insect-rating-info" select="1"/>
  <xsl:param name="rep-insect-mark" select="1"/>
  <xsl:param name="rep-right-answer" select="1"/>
  <xsl:param name="rep-user-answer" select="1"/>
  <xsl:param name="question-right-marker" select="1"/>

  <xsl:variable name="abc" select="'abcdefghijklmnopqrstuvwxyz'"/>

  <xsl:variable name="panel-font" select="'font-family: Verdana, sans-serif; font-size: 12px'"/>
  <xsl:variable name="heading-style" select="'font-family: Verdana, sans-serif; font-size: 12px; font-weight: bold; color: #3557B4'"/>
  <xsl:variable name="section-style" select="'font-family: Verdana, sans-serif; font-size: 12px; font-style: italic; color: #3557B4'"/>
  <xsl:variable name="option-input" select="'margin-top: 1px'"/>
  <xsl:variable name="bar-style" select="'font-family: Verdana, sans-serif; font-size: 12px; color: #FFFFFF; padding-left: 10px'"/>

  <!-- ===== Output document ===== -->

  <xsl:template match="/">
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="ru">
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=utf-8"/>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title><xsl:apply-templates select="/*" mode="title"/></title>
      </head>
      <body bgcolor="#758DB0" text="#000000" leftmargin="0" topmargin="0" rightmargin="0"
            style="margin-left: 0; margin-top: 0; margin-right: 0">
        <xsl:apply-templates select="/*" mode="page"/>
      </body>
    </html>
  </xsl:template>

  <!-- Any other root: an empty body. -->
  <xsl:template match="*" mode="page"/>

  <!-- ===== Page titles: where the test taker is, then the test ===== -->

  <xsl:template match="*" mode="title">Nimbrel</xsl:template>

  <xsl:template name="titled">
    <xsl:param name="where"/>
    <xsl:param name="test"/>
    <xsl:value-of select="$where"/>
    <xsl:if test="normalize-space($test) != ''">
      <xsl:if test="$where != ''"> — </xsl:if>
      <xsl:value-of select="normalize-space($test)"/>
    </xsl:if>
  </xsl:template>

  <xsl:template match="register" mode="title">
    <xsl:call-template name="titled">
      <xsl:with-param name="where">Регистрация</xsl:with-param>
      <xsl:with-param name="test" select="@test-name"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="test-head" mode="title">
    <xsl:call-template name="titled">
      <xsl:with-param name="where">Начало теста</xsl:with-param>
      <xsl:with-param name="test" select="@test-name"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="test-out" mode="title">
    <xsl:variable name="q" select="section-out/question-out"/>
    <xsl:call-template name="titled">
      <xsl:with-param name="where">
        <xsl:choose>
          <xsl:when test="test-stop/time-out">Время истекло</xsl:when>
          <xsl:when test="test-stop">Тест завершен</xsl:when>
          <xsl:when test="count($q) = 1">Вопрос №<xsl:value-of select="$q/@number"/></xsl:when>
          <xsl:when test="count($q) &gt; 1">
            <xsl:text>Вопросы №</xsl:text>
            <xsl:value-of select="$q[1]/@number"/>
            <xsl:text>–</xsl:text>
            <xsl:value-of select="$q[last()]/@number"/>
          </xsl:when>
          <xsl:when test="message-out">Сообщение</xsl:when>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="test" select="@test-name"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="test-results" mode="title">
    <xsl:call-template name="titled">
      <xsl:with-param name="where">Протокол тестирования</xsl:with-param>
      <xsl:with-param name="test" select="test"/>
    </xsl:call-template>
  </xsl:template>

  <!-- ===== Shared pieces ===== -->

  <!-- The panel frame: a 3 x 3 table with picture backgrounds. -->
  <xsl:template name="panel">
    <xsl:param name="caption"/>
    <xsl:param name="width"/>
    <table cellspacing="0" cellpadding="0" border="0">
      <xsl:if test="string($width) != ''">
        <xsl:attribute name="width"><xsl:value-of select="$width"/></xsl:attribute>
      </xsl:if>
      <tr>
        <td width="10" height="38" background="lefttop_gif">&#160;</td>
        <td height="38" background="centertop_gif"
            style="font-family: Verdana, sans-serif; font-size: 14px; color: #FFFFFF">
          <xsl:choose>
            <xsl:when test="string($caption) != ''"><xsl:copy-of select="$caption"/></xsl:when>
            <xsl:otherwise>&#160;</xsl:otherwise>
          </xsl:choose>
        </td>
        <td width="10" height="38" background="righttop_gif">&#160;</td>
      </tr>
      <tr>
        <td width="10" background="leftmiddle_gif">&#160;</td>
        <td bgcolor="#E6E9F0" style="{$panel-font}">
          <xsl:apply-templates select="." mode="panel-body"/>
        </td>
        <td width="10" background="rightmiddle_gif">&#160;</td>
      </tr>
      <tr style="font-size: 1px; line-height: 1px">
        <td width="10" height="8" background="leftbottom_gif">&#160;</td>
        <td height="8" background="centerbottom_gif">&#160;</td>
        <td width="10" height="8" background="rightbottom_gif">&#160;</td>
      </tr>
    </table>
  </xsl:template>

  <!-- The top bar's one cell. -->
  <xsl:template name="topbar">
    <xsl:param name="content"/>
    <tr>
      <td height="49" background="topbar_gif" style="{$bar-style}">
        <xsl:copy-of select="$content"/>
      </td>
    </tr>
  </xsl:template>

  <xsl:template name="save-bar">
    <xsl:call-template name="topbar">
      <xsl:with-param name="content">
        <a href="{$cmd}/saveresults"><img src="saveresultbtn_gif" border="0" style="margin-top: 4px"/></a>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- Choice letters for a display number: a..z, then two letters up to zz (702);
       above that the first letter falls outside the alphabet and is left out. -->
  <!-- Removes blanks, tabs and line breaks from both ends; inner ones stay. -->
  <xsl:template name="trim">
    <xsl:param name="s"/>
    <xsl:variable name="ws" select="'&#32;&#9;&#10;&#13;'"/>
    <xsl:choose>
      <xsl:when test="$s != '' and contains($ws, substring($s, 1, 1))">
        <xsl:call-template name="trim">
          <xsl:with-param name="s" select="substring($s, 2)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="$s != '' and contains($ws, substring($s, string-length($s), 1))">
        <xsl:call-template name="trim">
          <xsl:with-param name="s" select="substring($s, 1, string-length($s) - 1)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="$s"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="letters">
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n &lt;= 26">
        <xsl:value-of select="substring($abc, $n, 1)"/>
      </xsl:when>
      <xsl:when test="$n mod 26 = 0">
        <xsl:value-of select="substring($abc, $n div 26 - 1, 1)"/>
        <xsl:text>z</xsl:text>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="substring($abc, floor($n div 26), 1)"/>
        <xsl:value-of select="substring($abc, $n mod 26, 1)"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A time group as hour:min:sec. -->
  <xsl:template name="time">
    <xsl:param name="t"/>
    <xsl:value-of select="normalize-space($t/hour)"/>
    <xsl:text>:</xsl:text>
    <xsl:value-of select="normalize-space($t/min)"/>
    <xsl:text>:</xsl:text>
    <xsl:value-of select="normalize-space($t/sec)"/>
  </xsl:template>

  <xsl:template name="time-used">
    <xsl:param name="summary"/>
    <xsl:call-template name="time">
      <xsl:with-param name="t" select="$summary/test-time/pass"/>
    </xsl:call-template>
    <xsl:if test="$summary/test-time/total">
      <xsl:text> из </xsl:text>
      <xsl:call-template name="time">
        <xsl:with-param name="t" select="$summary/test-time/total"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- A report part's heading; one after another part keeps a gap from the table above. -->
  <xsl:template name="part-heading-style">
    <xsl:param name="after-part"/>
    <xsl:attribute name="style">
      <xsl:value-of select="$heading-style"/>
      <xsl:if test="$after-part">; margin-top: 12px</xsl:if>
    </xsl:attribute>
  </xsl:template>

  <!-- One "label — value" row of a summary table. -->
  <xsl:template name="info-row">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <xsl:param name="width"/>
    <tr>
      <td width="{$width}"><xsl:value-of select="$label"/></td>
      <td><xsl:copy-of select="$value"/></td>
    </tr>
  </xsl:template>

  <xsl:template name="of">
    <xsl:param name="a"/>
    <xsl:param name="b"/>
    <xsl:value-of select="normalize-space($a)"/>
    <xsl:text> из </xsl:text>
    <xsl:value-of select="normalize-space($b)"/>
  </xsl:template>

  <!-- ===== Content copied from the test ===== -->

  <!-- Event-handler attributes (on..., in any letter case) are left out: test markup and
       results files come from outside, and no script may ride in with them. -->
  <xsl:template match="br|img|i|b|u|sub|sup|font|p|table|tr|td">
    <xsl:copy>
      <xsl:copy-of select="@*[not(starts-with(translate(local-name(), 'ON', 'on'), 'on'))]"/>
      <xsl:apply-templates/>
    </xsl:copy>
  </xsl:template>

  <!-- ===== Question content ===== -->

  <xsl:template match="q-text|answ-text|free-out">
    <xsl:apply-templates/>
  </xsl:template>

  <!-- No cell spacing, so the text lines up with the question's heading. -->
  <xsl:template match="custom-out">
    <table width="100%" border="0" cellspacing="0" cellpadding="0" style="{$panel-font}">
      <tr>
        <td>
          <xsl:apply-templates select="q-text"/>
          <xsl:apply-templates select="answ-box"/>
        </td>
      </tr>
    </table>
  </xsl:template>

  <xsl:template match="answ-box">
    <table border="0" style="{$panel-font}">
      <xsl:for-each select="item">
        <tr valign="top">
          <xsl:for-each select="*">
            <td><xsl:apply-templates select="."/></td>
          </xsl:for-each>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="answ-box[@layout = 'vertical']">
    <table border="0" style="{$panel-font}">
      <tr valign="top">
        <xsl:for-each select="item">
          <td><xsl:apply-templates select="*[1]"/></td>
        </xsl:for-each>
      </tr>
      <tr valign="top">
        <xsl:for-each select="item">
          <td><xsl:apply-templates select="*[2]"/></td>
        </xsl:for-each>
      </tr>
    </table>
  </xsl:template>

  <!-- Buttons and boxes sit level with the first line of the option beside them. -->
  <xsl:template match="answ-input[@type = 'single']">
    <input type="radio" name="ANSW/{@owner-id}" value="{@id}" style="{$option-input}"/>
  </xsl:template>

  <xsl:template match="answ-input[@type = 'check']">
    <input type="checkbox" name="ANSW/{@owner-id}" value="{@id}" style="{$option-input}"/>
  </xsl:template>

  <xsl:template match="answ-input[@type = 'text' or @type = 'number']">
    <input type="text" name="ANSW/{@owner-id}/{@id}"/>
  </xsl:template>

  <xsl:template match="answ-input[@type = 'box']">
    <select name="ANSW/{@owner-id}/{@id}" style="font-family: Arial, sans-serif">
      <option value=" "><xsl:text> </xsl:text></option>
      <xsl:for-each select="value">
        <!-- Each value stands on a line of its own; the chosen one comes back without the
             line breaks around it, so the results and the report hold the text itself. -->
        <xsl:variable name="text">
          <xsl:call-template name="trim">
            <xsl:with-param name="s" select="string(.)"/>
          </xsl:call-template>
        </xsl:variable>
        <option value="{$text}"><xsl:value-of select="."/></option>
      </xsl:for-each>
    </select>
  </xsl:template>

  <xsl:template match="answ-input"/>

  <xsl:template match="answ-output[@type = 'single' or @type = 'check']">
    <table border="0" width="50" cellspacing="0" cellpadding="0">
      <tr>
        <td style="font-family: Arial, sans-serif; font-size: 12px; font-weight: bold; color: #3557B4">
          <xsl:call-template name="letters">
            <xsl:with-param name="n" select="number(@number)"/>
          </xsl:call-template>
          <xsl:text>)</xsl:text>
        </td>
        <td width="10">
          <xsl:choose>
            <xsl:when test="normalize-space(.) = '1'">
              <img src="select_gif" align="middle" style="vertical-align: middle"/>
            </xsl:when>
            <xsl:otherwise>
              <img src="index_gif" align="middle" style="vertical-align: middle"/>
            </xsl:otherwise>
          </xsl:choose>
        </td>
      </tr>
    </table>
  </xsl:template>

  <xsl:template match="answ-output">
    <img src="enterL_gif" align="middle" style="vertical-align: middle"/>
    <span style="font-family: Arial, sans-serif"><xsl:value-of select="."/></span>
    <img src="enterP_gif" align="middle" style="vertical-align: middle"/>
  </xsl:template>

  <!-- ===== Registration page ===== -->

  <xsl:template match="register" mode="page">
    <table width="100%" height="100%" border="0">
      <tr>
        <td align="center" valign="middle">
          <xsl:call-template name="panel">
            <xsl:with-param name="caption">Регистрация</xsl:with-param>
          </xsl:call-template>
        </td>
      </tr>
    </table>
  </xsl:template>

  <!-- ===== Title page ===== -->

  <xsl:template match="test-head" mode="page">
    <table width="100%" height="100%" border="0">
      <tr>
        <td align="center" valign="middle">
          <a href="{$cmd}/runtest"><img src="startbtn_gif" width="322" height="142" border="0"/></a>
        </td>
      </tr>
    </table>
  </xsl:template>

  <!-- ===== Run page and stop page ===== -->

  <xsl:template match="test-out" mode="page">
    <table width="100%" height="100%" cellspacing="0" cellpadding="0" border="0">
      <xsl:if test="section-out or message-out">
        <xsl:call-template name="topbar">
          <xsl:with-param name="content">
            <xsl:call-template name="run-bar"/>
          </xsl:with-param>
        </xsl:call-template>
        <tr>
          <td align="center" valign="top" style="padding-top: 20px">
            <xsl:call-template name="panel">
              <xsl:with-param name="caption"><xsl:value-of select="@test-name"/></xsl:with-param>
              <xsl:with-param name="width">94%</xsl:with-param>
            </xsl:call-template>
          </td>
        </tr>
        <!-- Takes up the rest of the page, so the rows above keep their height. -->
        <tr><td height="100%"></td></tr>
      </xsl:if>
      <xsl:apply-templates select="test-stop"/>
    </table>
  </xsl:template>

  <!-- Top bar of a run page: the items that are on, separated by " | ". -->
  <xsl:template name="run-bar">
    <xsl:variable name="s" select="summary"/>
    <xsl:variable name="q-on" select="$run-question-info = 1"/>
    <xsl:variable name="s-on" select="$run-section-info = 1"/>
    <xsl:variable name="r-on" select="$run-rating-info = 1"/>
    <xsl:variable name="t-on" select="$run-time-left = 1 and boolean($s/test-time/left)"/>
    <xsl:if test="$q-on">
      <xsl:text>пройдено вопросов: </xsl:text>
      <xsl:call-template name="of">
        <xsl:with-param name="a" select="$s/questions/answered"/>
        <xsl:with-param name="b" select="$s/questions/count"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:if test="$s-on">
      <xsl:if test="$q-on"><xsl:text> | </xsl:text></xsl:if>
      <xsl:text>пройдено секций: </xsl:text>
      <xsl:call-template name="of">
        <xsl:with-param name="a" select="$s/sections/answered"/>
        <xsl:with-param name="b" select="$s/sections/count"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:if test="$r-on">
      <xsl:if test="$q-on or $s-on"><xsl:text> | </xsl:text></xsl:if>
      <xsl:text>набрано баллов: </xsl:text>
      <xsl:call-template name="of">
        <xsl:with-param name="a" select="$s/rating/current"/>
        <xsl:with-param name="b" select="$s/rating/max"/>
      </xsl:call-template>
    </xsl:if>
    <xsl:if test="$t-on">
      <xsl:if test="$q-on or $s-on or $r-on"><xsl:text> | </xsl:text></xsl:if>
      <xsl:text>времени осталось: </xsl:text>
      <img id="timer" src="{$sysres}/timer.gif" align="middle" style="vertical-align: middle"/>
    </xsl:if>
  </xsl:template>

  <xsl:template match="section-out">
    <xsl:if test="$run-section-name = 1 and section-name">
      <div style="{$section-style}">
        <xsl:text>Секция №</xsl:text>
        <xsl:value-of select="@number"/>
        <xsl:text>: "</xsl:text>
        <xsl:value-of select="normalize-space(section-name)"/>
        <xsl:text>"</xsl:text>
      </div>
    </xsl:if>
    <xsl:apply-templates select="question-out"/>
  </xsl:template>

  <xsl:template match="question-out">
    <div style="{$heading-style}">
      <xsl:text>Вопрос №</xsl:text>
      <xsl:value-of select="@number"/>
    </div>
    <xsl:apply-templates select="custom-out|free-out"/>
    <div style="height: 20px"></div>
  </xsl:template>

  <xsl:template match="message-out">
    <xsl:apply-templates/>
    <div style="height: 20px"></div>
  </xsl:template>

  <!-- ===== Stop page ===== -->

  <xsl:template match="test-stop">
    <xsl:if test="$save-result-required = 1">
      <xsl:call-template name="save-bar"/>
    </xsl:if>
    <tr>
      <td align="center" valign="middle" height="100%">
        <xsl:call-template name="panel">
          <xsl:with-param name="caption">
            <xsl:choose>
              <xsl:when test="time-out">Время истекло&#160;</xsl:when>
              <xsl:when test="test-end">Тест завершен&#160;</xsl:when>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
      </td>
    </tr>
  </xsl:template>

  <!-- ===== Report page ===== -->

  <xsl:template match="test-results" mode="page">
    <table width="100%" cellspacing="0" cellpadding="0" border="0">
      <xsl:if test="$save-result-required = 1">
        <xsl:call-template name="save-bar"/>
      </xsl:if>
      <tr>
        <td align="center" valign="top" style="padding-top: 20px; padding-bottom: 20px">
          <xsl:call-template name="panel">
            <xsl:with-param name="caption">Протокол тестирования&#160;</xsl:with-param>
            <xsl:with-param name="width">94%</xsl:with-param>
          </xsl:call-template>
        </td>
      </tr>
    </table>
  </xsl:template>

  <xsl:template match="question-out" mode="report">
    <xsl:variable name="outs" select=".//answ-output"/>
    <xsl:variable name="choice" select="$outs[@type = 'single' or @type = 'check']"/>
    <div style="height: 10px"></div>
    <hr size="1" noshade="noshade" color="#355787"/>
    <div>
      <xsl:if test="$question-right-marker = 1">
        <xsl:variable name="p" select="normalize-space(summary/rating/in-percent)"/>
        <xsl:choose>
          <xsl:when test="$p = 100"><img src="gmarker_gif" align="middle" style="vertical-align: middle"/></xsl:when>
          <xsl:when test="$p = 0"><img src="rmarker_gif" align="middle" style="vertical-align: middle"/></xsl:when>
          <xsl:otherwise><img src="ymarker_gif" align="middle" style="vertical-align: middle"/></xsl:otherwise>
        </xsl:choose>
        <xsl:text>&#160;</xsl:text>
      </xsl:if>
      <span style="{$heading-style}">
        <xsl:text>Вопрос №</xsl:text>
        <xsl:value-of select="@number"/>
      </span>
    </div>
    <hr size="1" noshade="noshade" color="#355787"/>
    <xsl:apply-templates select="custom-out|free-out"/>
    <xsl:if test="$rep-user-answer = 1">
      <div>
        <span style="font-family: Arial, sans-serif; font-size: 12px; font-style: italic; color: #3557B4">Дан ответ: </span>
        <xsl:choose>
          <xsl:when test="$choice">
            <xsl:for-each select="$choice[normalize-space(.) = '1']">
              <xsl:if test="position() &gt; 1">, </xsl:if>
              <xsl:call-template name="letters">
                <xsl:with-param name="n" select="number(@number)"/>
              </xsl:call-template>
            </xsl:for-each>
          </xsl:when>
          <xsl:otherwise>
            <xsl:for-each select="$outs">
              <xsl:if test="position() &gt; 1">, </xsl:if>
              <xsl:value-of select="."/>
            </xsl:for-each>
          </xsl:otherwise>
        </xsl:choose>
      </div>
    </xsl:if>
    <xsl:if test="$outs[@right] and $rep-right-answer = 1">
      <div>
        <span style="font-family: Arial, sans-serif; font-size: 12px; font-style: italic; color: #3557B4">Правильный ответ: </span>
        <xsl:choose>
          <xsl:when test="$choice">
            <xsl:for-each select="$choice[normalize-space(@right) = '1']">
              <xsl:if test="position() &gt; 1">, </xsl:if>
              <xsl:call-template name="letters">
                <xsl:with-param name="n" select="number(@number)"/>
              </xsl:call-template>
            </xsl:for-each>
          </xsl:when>
          <xsl:otherwise>
            <xsl:for-each select="$outs">
              <xsl:if test="position() &gt; 1">, </xsl:if>
              <xsl:value-of select="@right"/>
            </xsl:for-each>
          </xsl:otherwise>
        </xsl:choose>
      </div>
    </xsl:if>
  </xsl:template>

  <!-- ===== Panel bodies, drawn in place so no tree is copied ===== -->

  <xsl:template match="register" mode="panel-body">
    <form name="form1" method="post" action="{$cmd}/register">
      <table width="520" border="0" style="{$panel-font}">
        <tr><td width="27%">&#160;</td><td width="73%">&#160;</td></tr>
        <tr>
          <td>Фамилия:</td>
          <td><input type="text" name="lastname" size="50" value="{last-name}"/></td>
        </tr>
        <tr>
          <td>Имя:</td>
          <td><input type="text" name="firstname" size="50" value="{first-name}"/></td>
        </tr>
        <tr>
          <td>Отчество:</td>
          <td><input type="text" name="patronymic" size="50" value="{patronymic}"/></td>
        </tr>
        <tr>
          <td valign="top">Доп. сведения:</td>
          <td><textarea name="addinfo" cols="44" rows="4"><xsl:value-of select="additional-info"/></textarea></td>
        </tr>
        <tr>
          <td>&#160;</td>
          <td><input type="checkbox" name="saveinfo" value="saveinfo" checked="checked"/>Запомнить на этом компьютере</td>
        </tr>
        <tr><td colspan="2" height="10"></td></tr>
        <tr>
          <td colspan="2" align="right"><input type="submit" name="Submit" value="  Продолжить  "/></td>
        </tr>
      </table>
    </form>
  </xsl:template>

  <xsl:template match="test-out" mode="panel-body">
    <form method="post" action="{$cmd}/testinput">
      <table border="0" width="100%"
             style="margin-top: 10px; margin-right: 10px; margin-left: 6px; margin-bottom: 6px; {$panel-font}">
        <tr>
          <td><xsl:apply-templates select="section-out|message-out"/></td>
        </tr>
        <xsl:if test="section-out">
          <tr>
            <td>
              <input type="submit" name="CMD/NEXT" value="Ответить"/>
              <xsl:text>&#160;</xsl:text>
              <xsl:if test="@mode != 'list' and $skipbtn = 1">
                <input type="submit" name="CMD/SKIP" value="Пропустить"/>
              </xsl:if>
            </td>
          </tr>
        </xsl:if>
        <xsl:if test="message-out">
          <tr>
            <td><input type="submit" name="CMD/NEXT" value="ОК"/></td>
          </tr>
        </xsl:if>
      </table>
    </form>
  </xsl:template>

  <xsl:template match="test-stop" mode="panel-body">
    <xsl:variable name="s" select="../summary"/>
    <table border="0" style="margin: 10px; {$panel-font}">
      <xsl:if test="$end-question-info = 1">
        <xsl:call-template name="info-row">
          <xsl:with-param name="width">170</xsl:with-param>
          <xsl:with-param name="label">Пройдено вопросов:</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="of">
              <xsl:with-param name="a" select="$s/questions/answered"/>
              <xsl:with-param name="b" select="$s/questions/count"/>
            </xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:if>
      <xsl:if test="$end-section-info = 1">
        <xsl:call-template name="info-row">
          <xsl:with-param name="width">170</xsl:with-param>
          <xsl:with-param name="label">Пройдено секций:</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="of">
              <xsl:with-param name="a" select="$s/sections/answered"/>
              <xsl:with-param name="b" select="$s/sections/count"/>
            </xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:if>
      <xsl:if test="$end-rating-info = 1">
        <xsl:call-template name="info-row">
          <xsl:with-param name="width">170</xsl:with-param>
          <xsl:with-param name="label">Набрано баллов:</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="of">
              <xsl:with-param name="a" select="$s/rating/current"/>
              <xsl:with-param name="b" select="$s/rating/max"/>
            </xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:if>
      <xsl:if test="$end-time-info = 1">
        <xsl:call-template name="info-row">
          <xsl:with-param name="width">170</xsl:with-param>
          <xsl:with-param name="label">Затрачено времени:</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="time-used">
              <xsl:with-param name="summary" select="$s"/>
            </xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:if>
      <xsl:if test="$s/mark and $end-mark = 1">
        <xsl:call-template name="info-row">
          <xsl:with-param name="width">170</xsl:with-param>
          <xsl:with-param name="label">Оценка:</xsl:with-param>
          <xsl:with-param name="value"><xsl:value-of select="normalize-space($s/mark)"/></xsl:with-param>
        </xsl:call-template>
      </xsl:if>
      <tr><td colspan="2" height="30"></td></tr>
      <xsl:if test="$report-view-allow = 1">
        <tr>
          <td colspan="2" align="center">
            <form action="{$cmd}/lastreport">
              <input type="submit" id="Submit1" value="Протокол тестирования"/>
            </form>
          </td>
        </tr>
      </xsl:if>
    </table>
  </xsl:template>

  <xsl:template match="test-results" mode="panel-body">
    <xsl:variable name="s" select="summary"/>
    <xsl:variable name="summary-part"
        select="$rep-question-info = 1 or $rep-section-info = 1 or $rep-rating-info = 1
                or $rep-time-info = 1 or ($rep-mark = 1 and boolean($s/mark))"/>
    <xsl:variable name="section-part"
        select="count(section-out) &gt; 1 and boolean(section-out/summary)
                and ($rep-insect-question-info = 1 or $rep-insect-rating-info = 1
                     or ($rep-insect-mark = 1 and boolean($s/mark)))"/>
    <xsl:variable name="n-summary" select="number($summary-part)"/>
    <xsl:variable name="n-sections" select="number($section-part)"/>
    <div style="margin: 10px 10px 6px 6px">
      <xsl:if test="$summary-part">
        <div style="{$heading-style}">1. Результаты тестирования</div>
        <table border="0" style="{$panel-font}">
          <xsl:if test="$rep-question-info = 1">
            <xsl:call-template name="info-row">
              <xsl:with-param name="width">180</xsl:with-param>
              <xsl:with-param name="label">Пройдено вопросов:</xsl:with-param>
              <xsl:with-param name="value">
                <xsl:call-template name="of">
                  <xsl:with-param name="a" select="$s/questions/answered"/>
                  <xsl:with-param name="b" select="$s/questions/count"/>
                </xsl:call-template>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:if>
          <xsl:if test="$rep-section-info = 1">
            <xsl:call-template name="info-row">
              <xsl:with-param name="width">180</xsl:with-param>
              <xsl:with-param name="label">Пройдено Секций:</xsl:with-param>
              <xsl:with-param name="value">
                <xsl:call-template name="of">
                  <xsl:with-param name="a" select="$s/sections/answered"/>
                  <xsl:with-param name="b" select="$s/sections/count"/>
                </xsl:call-template>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:if>
          <xsl:if test="$rep-time-info = 1">
            <xsl:call-template name="info-row">
              <xsl:with-param name="width">180</xsl:with-param>
              <xsl:with-param name="label">Затрачено времени:</xsl:with-param>
              <xsl:with-param name="value">
                <xsl:call-template name="time-used">
                  <xsl:with-param name="summary" select="$s"/>
                </xsl:call-template>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:if>
          <xsl:if test="$rep-rating-info = 1">
            <xsl:call-template name="info-row">
              <xsl:with-param name="width">180</xsl:with-param>
              <xsl:with-param name="label">Набрано баллов:</xsl:with-param>
              <xsl:with-param name="value">
                <xsl:call-template name="of">
                  <xsl:with-param name="a" select="$s/rating/current"/>
                  <xsl:with-param name="b" select="$s/rating/max"/>
                </xsl:call-template>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:if>
          <xsl:if test="$s/mark and $rep-mark = 1">
            <xsl:call-template name="info-row">
              <xsl:with-param name="width">180</xsl:with-param>
              <xsl:with-param name="label">Оценка:</xsl:with-param>
              <xsl:with-param name="value"><xsl:value-of select="normalize-space($s/mark)"/></xsl:with-param>
            </xsl:call-template>
          </xsl:if>
        </table>
      </xsl:if>
      <xsl:if test="$section-part">
        <div>
          <xsl:call-template name="part-heading-style">
            <xsl:with-param name="after-part" select="$summary-part"/>
          </xsl:call-template>
          <xsl:value-of select="$n-summary + 1"/>
          <xsl:text>. Результаты тестирования по секциям</xsl:text>
        </div>
        <xsl:for-each select="section-out">
          <div style="{$section-style}; margin-top: 4px">
            <xsl:text>Секция №</xsl:text>
            <xsl:value-of select="@number"/>
            <xsl:text>. "</xsl:text>
            <xsl:value-of select="normalize-space(section-name)"/>
            <xsl:text>"</xsl:text>
          </div>
          <table border="0" style="margin-left: 10px; {$panel-font}">
            <xsl:if test="$rep-insect-question-info = 1">
              <xsl:call-template name="info-row">
                <xsl:with-param name="width">180</xsl:with-param>
                <xsl:with-param name="label">Пройдено вопросов:</xsl:with-param>
                <xsl:with-param name="value">
                  <xsl:call-template name="of">
                    <xsl:with-param name="a" select="summary/questions/answered"/>
                    <xsl:with-param name="b" select="summary/questions/count"/>
                  </xsl:call-template>
                </xsl:with-param>
              </xsl:call-template>
            </xsl:if>
            <xsl:if test="$rep-insect-rating-info = 1">
              <xsl:call-template name="info-row">
                <xsl:with-param name="width">180</xsl:with-param>
                <xsl:with-param name="label">Набрано баллов:</xsl:with-param>
                <xsl:with-param name="value">
                  <xsl:call-template name="of">
                    <xsl:with-param name="a" select="summary/rating/current"/>
                    <xsl:with-param name="b" select="summary/rating/max"/>
                  </xsl:call-template>
                </xsl:with-param>
              </xsl:call-template>
            </xsl:if>
            <xsl:if test="summary/mark and $rep-insect-mark = 1">
              <xsl:call-template name="info-row">
                <xsl:with-param name="width">180</xsl:with-param>
                <xsl:with-param name="label">Оценка:</xsl:with-param>
                <xsl:with-param name="value"><xsl:value-of select="normalize-space(summary/mark)"/></xsl:with-param>
              </xsl:call-template>
            </xsl:if>
          </table>
        </xsl:for-each>
      </xsl:if>
      <div>
        <xsl:call-template name="part-heading-style">
          <xsl:with-param name="after-part" select="$summary-part or $section-part"/>
        </xsl:call-template>
        <xsl:value-of select="$n-summary + $n-sections + 1"/>
        <xsl:text>. Протокол тестирования</xsl:text>
      </div>
      <xsl:apply-templates select="section-out/question-out" mode="report"/>
    </div>
  </xsl:template>

</xsl:stylesheet>
