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
  <!-- The decimal separator the player reads numbers with, for the page's own check. -->
  <xsl:param name="decimal-separator" select="'.'"/>

  <xsl:variable name="abc" select="'abcdefghijklmnopqrstuvwxyz'"/>
  <!-- The page's first field, found once: it takes the focus when the page opens. The search
       stops at the first one instead of collecting them all. -->
  <xsl:variable name="first-input" select="/descendant::answ-input[1]"/>

  <!-- The look of every page. Sizes are in rem so that they follow the browser's text size;
       nothing is wider than the window, so the pages reflow down to 320 px. -->
  <xsl:variable name="css">
*,*::before,*::after{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;background:#758DB0;color:#000;font:1rem/1.5 Verdana,sans-serif}
img{max-width:100%;height:auto}
h1,h2,h3{font-size:1rem;margin:0}
.nb-sr{position:absolute;width:1px;height:1px;margin:-1px;padding:0;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap;border:0}
:focus-visible{outline:3px solid #0B0C0C;outline-offset:0;box-shadow:0 0 0 6px #FFDD00}
a{color:#1B3F8F}
.nb-main{padding:1.25rem 3%}
.nb-centre{min-height:calc(100vh - 3rem);display:flex;flex-direction:column;align-items:center;justify-content:center}
.nb-panel{display:grid;grid-template-columns:10px minmax(0,1fr) 10px;width:100%;margin:0 auto}
.nb-fit{width:auto;max-width:100%}
.nb-lt{background:#375B8C url(lefttop_gif) 0 0/100% 100%;min-height:38px}
.nb-ct{background:#3A5F92 url(centertop_gif) 0 0/100% 100%;color:#FFF;display:flex;align-items:center;padding:.375rem 0;min-height:38px}
.nb-ct h1{font-size:1.125rem;font-weight:normal;overflow-wrap:anywhere}
.nb-rt{background:#375B8C url(righttop_gif) 0 0/100% 100%}
.nb-lm{background:#E6E9F0 url(leftmiddle_gif) 0 0/100% 100%}
.nb-cm{background:#E6E9F0;padding:.75rem .625rem .5rem .375rem;overflow-wrap:break-word;min-width:0}
.nb-rm{background:#E6E9F0 url(rightmiddle_gif) 0 0/100% 100%}
.nb-lb{background:url(leftbottom_gif) 0 0/100% 100%;height:8px}
.nb-cb{background:url(centerbottom_gif) 0 0/100% 100%;height:8px}
.nb-rb{background:url(rightbottom_gif) 0 0/100% 100%;height:8px}
.nb-cm table{max-width:100%}
.nb-bar{position:sticky;top:0;z-index:10;display:flex;flex-wrap:wrap;align-items:center;gap:.25rem .5rem;min-height:49px;padding:.375rem 10px;background:#3A5F92 url(topbar_gif) 0 0/100% 100%;color:#FFF}
.nb-timer{display:inline-block;font-weight:bold;font-variant-numeric:tabular-nums;padding:0 .375rem;border-radius:4px}
.nb-timer.nb-warn{background:#FFDD00;color:#000}
.nb-bar img#timer{display:none}
.nb-heading{color:#3557B4;font-weight:bold}
.nb-section{color:#3557B4;font-style:italic}
.nb-question{margin:0 0 1.25rem}
.nb-question h2{margin-bottom:.25rem}
.nb-box{display:flex;flex-direction:column;gap:.25rem;margin:.5rem 0}
.nb-box.nb-vertical{flex-direction:row;flex-wrap:wrap;gap:.5rem 1rem}
.nb-vertical .nb-option{flex-direction:column}
.nb-option{display:flex;flex-wrap:wrap;align-items:flex-start;gap:.625rem;min-height:44px;padding:.5rem .625rem;border-radius:6px}
.nb-option>span{flex:1 1 10rem;min-width:0}
label.nb-option{cursor:pointer}
label.nb-option:hover{background:#D3DAE8}
.nb-option input[type=radio],.nb-option input[type=checkbox]{flex:none;width:1.5rem;height:1.5rem;margin:0;accent-color:#2B4A78}
input[type=text],textarea,select{font:inherit;color:#000;background:#FFF;min-height:44px;padding:.375rem .5rem;border:2px solid #4A5A75;border-radius:4px;max-width:100%}
.nb-free input[type=text],.nb-free select{min-height:2.25rem;padding:.125rem .375rem;margin:.125rem 0}
.nb-free input[type=text]{width:10em}
select{font-family:Arial,sans-serif}
.nb-actions{display:flex;flex-wrap:wrap;gap:.75rem;align-items:center;margin-top:.5rem}
.nb-end{justify-content:flex-end}
input[type=submit],.nb-button{display:inline-flex;align-items:center;justify-content:center;min-height:44px;min-width:44px;padding:.5rem 1.25rem;font:inherit;font-weight:bold;color:#FFF;background:#2B4A78;border:2px solid #1B3356;border-radius:6px;cursor:pointer;text-decoration:none}
input[type=submit]:hover,.nb-button:hover{background:#1B3356}
.nb-start{font-size:1.75rem;padding:1.5rem 3rem;border-radius:18px;border-width:3px;background:linear-gradient(#3D6398,#2B4A78)}
.nb-save{background:#1E6B2F;border-color:#FFF}
.nb-save:hover{background:#14501F}
.nb-reg{display:grid;grid-template-columns:auto minmax(0,1fr);gap:.75rem 1rem;align-items:center;width:36rem;max-width:100%;margin:.5rem 0}
.nb-reg input[type=text],.nb-reg textarea{width:100%}
.nb-reg .nb-wide{grid-column:2}
.nb-reg .nb-top{align-self:start;padding-top:.5rem}
.nb-check{display:flex;align-items:center;gap:.625rem;min-height:44px;cursor:pointer}
.nb-check input{width:1.5rem;height:1.5rem;margin:0;accent-color:#2B4A78}
@media (max-width:30rem){.nb-reg{grid-template-columns:minmax(0,1fr);gap:.25rem}.nb-reg .nb-wide{grid-column:1}.nb-reg .nb-top{padding-top:0}}
table.nb-info{border-collapse:collapse;margin:.25rem 0}
table.nb-info th{font-weight:normal;text-align:left;vertical-align:top;padding:.125rem 1rem .125rem 0}
table.nb-info td{padding:.125rem 0}
.nb-report h2{margin-top:.75rem}
.nb-report h2:first-child{margin-top:0}
.nb-report h3.nb-section{font-weight:normal;margin-top:.25rem}
.nb-report .nb-sections table.nb-info{margin-left:10px}
.nb-report hr{border:0;border-top:1px solid #355787;margin:.25rem 0}
.nb-report .nb-qhead{margin-top:10px}
.nb-report .nb-qhead h3{display:inline}
.nb-choice{display:inline-flex;align-items:center;gap:.25rem;min-width:50px;font-family:Arial,sans-serif;font-weight:bold;color:#3557B4}
.nb-value{font-family:Arial,sans-serif}
.nb-note{font-family:Arial,sans-serif;font-style:italic;color:#3557B4}
img.nb-mark{vertical-align:middle}
.nb-report .nb-option{min-height:0;padding:.125rem .625rem}
.nb-blank{height:20px}
</xsl:variable>

  <!-- ===== Output document ===== -->

  <xsl:template match="/">
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="ru">
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=utf-8"/>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title><xsl:apply-templates select="/*" mode="title"/></title>
        <style><xsl:value-of select="$css"/></style>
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

  <!-- The panel frame: a 3 x 3 grid whose edge cells carry the frame pictures; the caption is
       the page's main heading. -->
  <xsl:template name="panel">
    <xsl:param name="caption"/>
    <xsl:param name="fit" select="false()"/>
    <section aria-labelledby="nb-caption">
      <xsl:attribute name="class">
        <xsl:text>nb-panel</xsl:text>
        <xsl:if test="$fit"> nb-fit</xsl:if>
      </xsl:attribute>
      <div class="nb-lt"></div>
      <div class="nb-ct">
        <h1 id="nb-caption">
          <xsl:choose>
            <xsl:when test="string($caption) != ''"><xsl:copy-of select="$caption"/></xsl:when>
            <xsl:otherwise>&#160;</xsl:otherwise>
          </xsl:choose>
        </h1>
      </div>
      <div class="nb-rt"></div>
      <div class="nb-lm"></div>
      <div class="nb-cm">
        <xsl:apply-templates select="." mode="panel-body"/>
      </div>
      <div class="nb-rm"></div>
      <div class="nb-lb"></div>
      <div class="nb-cb"></div>
      <div class="nb-rb"></div>
    </section>
  </xsl:template>

  <!-- The top bar; it stays in view while the page scrolls. -->
  <xsl:template name="topbar">
    <xsl:param name="content"/>
    <xsl:param name="label"/>
    <div class="nb-bar" role="region" aria-label="{$label}">
      <xsl:copy-of select="$content"/>
    </div>
  </xsl:template>

  <xsl:template name="save-bar">
    <xsl:param name="focus" select="false()"/>
    <xsl:call-template name="topbar">
      <xsl:with-param name="label">Сохранение результатов</xsl:with-param>
      <xsl:with-param name="content">
        <a class="nb-button nb-save" href="{$cmd}/saveresults">
          <xsl:if test="$focus"><xsl:attribute name="autofocus">autofocus</xsl:attribute></xsl:if>
          <xsl:text>сохранить результаты</xsl:text>
        </a>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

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

  <!-- Choice letters for a display number: a..z, then two letters up to zz (702);
       above that the first letter falls outside the alphabet and is left out. -->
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

  <!-- One "label — value" row of a summary table. -->
  <xsl:template name="info-row">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <tr>
      <th scope="row"><xsl:value-of select="$label"/></th>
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
  <xsl:template match="br|i|b|u|sub|sup|font|p|table|tr|td">
    <xsl:copy>
      <xsl:copy-of select="@*[not(starts-with(translate(local-name(), 'ON', 'on'), 'on'))]"/>
      <xsl:apply-templates/>
    </xsl:copy>
  </xsl:template>

  <!-- A picture of the test without a text of its own is at least announced as one. -->
  <xsl:template match="img">
    <xsl:copy>
      <xsl:copy-of select="@*[not(starts-with(translate(local-name(), 'ON', 'on'), 'on'))]"/>
      <xsl:if test="not(@alt)"><xsl:attribute name="alt">Рисунок</xsl:attribute></xsl:if>
      <xsl:apply-templates/>
    </xsl:copy>
  </xsl:template>

  <!-- ===== Question content ===== -->

  <xsl:template match="q-text|answ-text">
    <xsl:apply-templates/>
  </xsl:template>

  <!-- A sentence with blanks: the blanks stay in their places. -->
  <xsl:template match="free-out">
    <div class="nb-free"><xsl:apply-templates/></div>
  </xsl:template>

  <!-- The question text always above the answers. -->
  <xsl:template match="custom-out">
    <div class="nb-qtext" id="qt-{../@id}"><xsl:apply-templates select="q-text"/></div>
    <xsl:apply-templates select="answ-box"/>
  </xsl:template>

  <!-- One row per answer (horizontal) or one column per answer (vertical); a row that holds a
       choice is its label, so the whole row can be clicked. -->
  <xsl:template match="answ-box">
    <div>
      <xsl:attribute name="class">
        <xsl:text>nb-box</xsl:text>
        <xsl:if test="@layout = 'vertical'"> nb-vertical</xsl:if>
      </xsl:attribute>
      <xsl:for-each select="item">
        <xsl:choose>
          <xsl:when test="answ-input[@type = 'single' or @type = 'check']">
            <label class="nb-option"><xsl:apply-templates select="*"/></label>
          </xsl:when>
          <xsl:otherwise>
            <div class="nb-option"><xsl:apply-templates select="*"/></div>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>
    </div>
  </xsl:template>

  <xsl:template match="answ-box/item/answ-text">
    <xsl:variable name="in" select="../answ-input"/>
    <xsl:choose>
      <xsl:when test="$in">
        <span id="at-{$in/@owner-id}-{$in/@id}"><xsl:apply-templates/></span>
      </xsl:when>
      <xsl:otherwise>
        <span><xsl:apply-templates/></span>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The first field of the page takes the focus when it opens. -->
  <xsl:template name="first-field">
    <xsl:if test="count(. | $first-input) = 1">
      <xsl:attribute name="autofocus">autofocus</xsl:attribute>
    </xsl:if>
  </xsl:template>

  <!-- A choice without text of its own is named by its place. -->
  <xsl:template name="choice-name">
    <xsl:if test="not(../answ-text[normalize-space(.) != '' or .//img])">
      <xsl:attribute name="aria-label">Вариант <xsl:value-of select="@number"/></xsl:attribute>
    </xsl:if>
  </xsl:template>

  <!-- A blank's name: in an answer box the question and the answer's text; in a sentence the
       question, its place and the words just before it. -->
  <xsl:template name="blank-name">
    <xsl:variable name="fo" select="ancestor::free-out[1]"/>
    <xsl:choose>
      <xsl:when test="$fo">
        <xsl:variable name="me" select="."/>
        <!-- Its place among the sentence's blanks, and the text since the blank before it
             (the text whose next blank is this one); both look only inside the sentence. -->
        <xsl:variable name="k">
          <xsl:for-each select="$fo//answ-input">
            <xsl:if test="count(. | $me) = 1"><xsl:value-of select="position() - 1"/></xsl:if>
          </xsl:for-each>
        </xsl:variable>
        <xsl:variable name="before">
          <xsl:for-each select="$fo//text()[not(ancestor::answ-input)]
                                [following::answ-input and count(following::answ-input[1] | $me) = 1]">
            <xsl:value-of select="."/>
            <xsl:text> </xsl:text>
          </xsl:for-each>
        </xsl:variable>
        <xsl:attribute name="aria-label">
          <xsl:text>Вопрос №</xsl:text>
          <xsl:value-of select="ancestor::question-out[1]/@number"/>
          <xsl:text>, пропуск </xsl:text>
          <xsl:value-of select="$k + 1"/>
          <xsl:if test="normalize-space($before) != ''">
            <xsl:text>: </xsl:text>
            <xsl:value-of select="normalize-space($before)"/>
          </xsl:if>
        </xsl:attribute>
      </xsl:when>
      <xsl:otherwise>
        <xsl:attribute name="aria-labelledby">
          <xsl:text>qh-</xsl:text><xsl:value-of select="@owner-id"/>
          <xsl:text> qt-</xsl:text><xsl:value-of select="@owner-id"/>
          <xsl:if test="../answ-text">
            <xsl:text> at-</xsl:text><xsl:value-of select="@owner-id"/>-<xsl:value-of select="@id"/>
          </xsl:if>
        </xsl:attribute>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The fields by their kind; any other kind draws nothing. One template, so that each
       field is matched once rather than tried against a pattern per kind. -->
  <xsl:template match="answ-input">
    <xsl:choose>
      <xsl:when test="@type = 'single'">
        <input type="radio" name="ANSW/{@owner-id}" value="{@id}">
          <xsl:call-template name="first-field"/>
          <xsl:call-template name="choice-name"/>
        </input>
      </xsl:when>
      <xsl:when test="@type = 'check'">
        <input type="checkbox" name="ANSW/{@owner-id}" value="{@id}">
          <xsl:call-template name="first-field"/>
          <xsl:call-template name="choice-name"/>
        </input>
      </xsl:when>
      <xsl:when test="@type = 'text' or @type = 'number'">
        <input type="text" name="ANSW/{@owner-id}/{@id}" id="a-{@owner-id}-{@id}" autocomplete="off">
          <xsl:if test="@type = 'number'">
            <xsl:attribute name="inputmode">decimal</xsl:attribute>
            <xsl:attribute name="data-decimal"><xsl:value-of select="$decimal-separator"/></xsl:attribute>
          </xsl:if>
          <xsl:call-template name="first-field"/>
          <xsl:call-template name="blank-name"/>
        </input>
      </xsl:when>
      <xsl:when test="@type = 'box'">
        <select name="ANSW/{@owner-id}/{@id}" id="a-{@owner-id}-{@id}" style="font-family: Arial, sans-serif">
          <xsl:call-template name="first-field"/>
          <xsl:call-template name="blank-name"/>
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
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- The report's options: the letters and whether the option was marked, in words too. -->
  <xsl:template match="answ-output[@type = 'single' or @type = 'check']">
    <span class="nb-choice">
      <span>
        <xsl:call-template name="letters">
          <xsl:with-param name="n" select="number(@number)"/>
        </xsl:call-template>
        <xsl:text>)</xsl:text>
      </span>
      <xsl:choose>
        <xsl:when test="normalize-space(.) = '1'">
          <img src="select_gif" alt="отмечен" width="16" height="16"/>
        </xsl:when>
        <xsl:otherwise>
          <img src="index_gif" alt="не отмечен" width="16" height="16"/>
        </xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <xsl:template match="answ-output">
    <span class="nb-value">
      <img src="enterL_gif" alt="" width="10" height="20" class="nb-mark"/>
      <xsl:value-of select="."/>
      <img src="enterP_gif" alt="" width="10" height="20" class="nb-mark"/>
    </span>
  </xsl:template>

  <!-- ===== Registration page ===== -->

  <xsl:template match="register" mode="page">
    <main class="nb-main nb-centre">
      <xsl:call-template name="panel">
        <xsl:with-param name="caption">Регистрация</xsl:with-param>
        <xsl:with-param name="fit" select="true()"/>
      </xsl:call-template>
    </main>
  </xsl:template>

  <!-- ===== Title page ===== -->

  <xsl:template match="test-head" mode="page">
    <main class="nb-main nb-centre">
      <h1 class="nb-sr">
        <xsl:call-template name="titled">
          <xsl:with-param name="where">Начало теста</xsl:with-param>
          <xsl:with-param name="test" select="@test-name"/>
        </xsl:call-template>
      </h1>
      <a class="nb-button nb-start" href="{$cmd}/runtest" autofocus="autofocus">Начать тест</a>
    </main>
  </xsl:template>

  <!-- ===== Run page and stop page ===== -->

  <xsl:template match="test-out" mode="page">
    <xsl:if test="section-out or message-out">
      <!-- The top bar drawn in place: passed to topbar it would be built as a tree first and
           copied again, on every turn. -->
      <div class="nb-bar" role="region" aria-label="Ход теста">
        <xsl:call-template name="run-bar"/>
      </div>
      <main class="nb-main">
        <xsl:call-template name="panel">
          <xsl:with-param name="caption"><xsl:value-of select="@test-name"/></xsl:with-param>
        </xsl:call-template>
      </main>
    </xsl:if>
    <xsl:apply-templates select="test-stop"/>
  </xsl:template>

  <!-- Top bar of a run page: the items that are on, separated by " | ". -->
  <xsl:template name="run-bar">
    <xsl:variable name="s" select="summary"/>
    <xsl:variable name="q-on" select="$run-question-info = 1"/>
    <xsl:variable name="s-on" select="$run-section-info = 1"/>
    <xsl:variable name="r-on" select="$run-rating-info = 1"/>
    <xsl:variable name="t-on" select="$run-time-left = 1 and boolean($s/test-time/left)"/>
    <xsl:if test="$q-on">
      <span>
        <xsl:text>пройдено вопросов: </xsl:text>
        <xsl:value-of select="concat(normalize-space($s/questions/answered), ' из ', normalize-space($s/questions/count))"/>
      </span>
    </xsl:if>
    <xsl:if test="$s-on">
      <xsl:if test="$q-on"><span aria-hidden="true"><xsl:text> | </xsl:text></span></xsl:if>
      <span>
        <xsl:text>пройдено секций: </xsl:text>
        <xsl:value-of select="concat(normalize-space($s/sections/answered), ' из ', normalize-space($s/sections/count))"/>
      </span>
    </xsl:if>
    <xsl:if test="$r-on">
      <xsl:if test="$q-on or $s-on"><span aria-hidden="true"><xsl:text> | </xsl:text></span></xsl:if>
      <span>
        <xsl:text>набрано баллов: </xsl:text>
        <xsl:value-of select="concat(normalize-space($s/rating/current), ' из ', normalize-space($s/rating/max))"/>
      </span>
    </xsl:if>
    <xsl:if test="$t-on">
      <xsl:if test="$q-on or $s-on or $r-on"><span aria-hidden="true"><xsl:text> | </xsl:text></span></xsl:if>
      <xsl:variable name="left" select="$s/test-time/left"/>
      <!-- The time left as text; the host script keeps it current and says it aloud at five
           minutes and at one minute. The picture is kept for the clock of the player. -->
      <span>
        <xsl:text>времени осталось: </xsl:text>
        <span id="time-left" role="timer" aria-atomic="true">
          <xsl:attribute name="class">
            <xsl:text>nb-timer</xsl:text>
            <xsl:if test="number($left/hour) * 3600 + number($left/min) * 60 + number($left/sec) &lt;= 60"> nb-warn</xsl:if>
          </xsl:attribute>
          <xsl:call-template name="time">
            <xsl:with-param name="t" select="$left"/>
          </xsl:call-template>
        </span>
        <img id="timer" src="{$sysres}/timer.gif" align="middle" style="vertical-align: middle" alt=""/>
      </span>
      <span id="time-note" class="nb-sr" role="status" aria-live="polite"></span>
    </xsl:if>
  </xsl:template>

  <xsl:template match="section-out">
    <xsl:if test="$run-section-name = 1 and section-name">
      <div class="nb-section">
        <xsl:text>Секция №</xsl:text>
        <xsl:value-of select="@number"/>
        <xsl:text>: "</xsl:text>
        <xsl:value-of select="normalize-space(section-name)"/>
        <xsl:text>"</xsl:text>
      </div>
    </xsl:if>
    <xsl:apply-templates select="question-out"/>
  </xsl:template>

  <!-- A question is a group named by its heading and its text. -->
  <xsl:template match="question-out">
    <div class="nb-question" role="group">
      <xsl:attribute name="aria-labelledby">
        <xsl:text>qh-</xsl:text><xsl:value-of select="@id"/>
        <xsl:if test="custom-out"> qt-<xsl:value-of select="@id"/></xsl:if>
      </xsl:attribute>
      <h2 class="nb-heading" id="qh-{@id}">
        <xsl:text>Вопрос №</xsl:text>
        <xsl:value-of select="@number"/>
      </h2>
      <xsl:apply-templates select="custom-out|free-out"/>
    </div>
  </xsl:template>

  <xsl:template match="message-out">
    <div class="nb-message"><xsl:apply-templates/></div>
    <div class="nb-blank"></div>
  </xsl:template>

  <!-- ===== Stop page ===== -->

  <xsl:template match="test-stop">
    <xsl:if test="$save-result-required = 1">
      <xsl:call-template name="save-bar">
        <xsl:with-param name="focus" select="$report-view-allow != 1"/>
      </xsl:call-template>
    </xsl:if>
    <main class="nb-main nb-centre">
      <xsl:call-template name="panel">
        <xsl:with-param name="caption">
          <xsl:choose>
            <xsl:when test="time-out">Время истекло&#160;</xsl:when>
            <xsl:when test="test-end">Тест завершен&#160;</xsl:when>
          </xsl:choose>
        </xsl:with-param>
        <xsl:with-param name="fit" select="true()"/>
      </xsl:call-template>
    </main>
  </xsl:template>

  <!-- ===== Report page ===== -->

  <xsl:template match="test-results" mode="page">
    <xsl:if test="$save-result-required = 1">
      <xsl:call-template name="save-bar">
        <xsl:with-param name="focus" select="true()"/>
      </xsl:call-template>
    </xsl:if>
    <main class="nb-main">
      <xsl:call-template name="panel">
        <xsl:with-param name="caption">Протокол тестирования&#160;</xsl:with-param>
      </xsl:call-template>
    </main>
  </xsl:template>

  <xsl:template match="question-out" mode="report">
    <xsl:variable name="outs" select=".//answ-output"/>
    <xsl:variable name="choice" select="$outs[@type = 'single' or @type = 'check']"/>
    <section class="nb-question">
      <hr/>
      <div class="nb-qhead">
        <xsl:if test="$question-right-marker = 1">
          <xsl:variable name="p" select="normalize-space(summary/rating/in-percent)"/>
          <xsl:choose>
            <xsl:when test="$p = 100"><img src="gmarker_gif" alt="Верно" width="12" height="12" class="nb-mark"/></xsl:when>
            <xsl:when test="$p = 0"><img src="rmarker_gif" alt="Неверно" width="12" height="12" class="nb-mark"/></xsl:when>
            <xsl:otherwise><img src="ymarker_gif" alt="Частично верно" width="12" height="12" class="nb-mark"/></xsl:otherwise>
          </xsl:choose>
          <xsl:text>&#160;</xsl:text>
        </xsl:if>
        <h3 class="nb-heading">
          <xsl:text>Вопрос №</xsl:text>
          <xsl:value-of select="@number"/>
        </h3>
      </div>
      <hr/>
      <xsl:apply-templates select="custom-out|free-out"/>
      <xsl:if test="$rep-user-answer = 1">
        <div>
          <span class="nb-note">Дан ответ: </span>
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
          <span class="nb-note">Правильный ответ: </span>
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
    </section>
  </xsl:template>

  <!-- ===== Panel bodies, drawn in place so no tree is copied ===== -->

  <xsl:template match="register" mode="panel-body">
    <form name="form1" method="post" action="{$cmd}/register">
      <div class="nb-reg">
        <label for="lastname">Фамилия:</label>
        <input type="text" name="lastname" id="lastname" size="50" value="{last-name}"
               autocomplete="family-name" autofocus="autofocus"/>
        <label for="firstname">Имя:</label>
        <input type="text" name="firstname" id="firstname" size="50" value="{first-name}"
               autocomplete="given-name"/>
        <label for="patronymic">Отчество:</label>
        <input type="text" name="patronymic" id="patronymic" size="50" value="{patronymic}"
               autocomplete="additional-name"/>
        <label for="addinfo" class="nb-top">Доп. сведения:</label>
        <textarea name="addinfo" id="addinfo" cols="44" rows="4"><xsl:value-of select="additional-info"/></textarea>
        <label class="nb-check nb-wide">
          <input type="checkbox" name="saveinfo" value="saveinfo" checked="checked"/>
          <xsl:text>Запомнить на этом компьютере</xsl:text>
        </label>
      </div>
      <div class="nb-actions nb-end">
        <input type="submit" name="Submit" value="  Продолжить  "/>
      </div>
    </form>
  </xsl:template>

  <xsl:template match="test-out" mode="panel-body">
    <!-- In the mode "list" Enter in a blank goes to the next field instead of sending the
         whole page (the host script does it). -->
    <form method="post" action="{$cmd}/testinput">
      <xsl:if test="@mode = 'list'">
        <xsl:attribute name="data-enter">next</xsl:attribute>
      </xsl:if>
      <xsl:apply-templates select="section-out|message-out"/>
      <xsl:if test="section-out">
        <div class="nb-actions">
          <input type="submit" name="CMD/NEXT" value="Ответить"/>
          <xsl:if test="@mode != 'list' and $skipbtn = 1">
            <input type="submit" name="CMD/SKIP" value="Пропустить"/>
          </xsl:if>
        </div>
      </xsl:if>
      <xsl:if test="message-out">
        <div class="nb-actions">
          <input type="submit" name="CMD/NEXT" value="ОК" autofocus="autofocus"/>
        </div>
      </xsl:if>
    </form>
  </xsl:template>

  <xsl:template match="test-stop" mode="panel-body">
    <xsl:variable name="s" select="../summary"/>
    <table class="nb-info">
      <xsl:if test="$end-question-info = 1">
        <xsl:call-template name="info-row">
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
          <xsl:with-param name="label">Оценка:</xsl:with-param>
          <xsl:with-param name="value"><xsl:value-of select="normalize-space($s/mark)"/></xsl:with-param>
        </xsl:call-template>
      </xsl:if>
    </table>
    <xsl:if test="$report-view-allow = 1">
      <form action="{$cmd}/lastreport" class="nb-actions" style="justify-content: center; margin-top: 30px">
        <input type="submit" id="Submit1" value="Протокол тестирования" autofocus="autofocus"/>
      </form>
    </xsl:if>
  </xsl:template>

  <!-- A report part's heading. -->
  <xsl:template name="part-heading">
    <xsl:param name="n"/>
    <xsl:param name="text"/>
    <h2 class="nb-heading">
      <xsl:value-of select="$n"/>
      <xsl:value-of select="$text"/>
    </h2>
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
    <div class="nb-report">
      <xsl:if test="$summary-part">
        <xsl:call-template name="part-heading">
          <xsl:with-param name="n" select="1"/>
          <xsl:with-param name="text">. Результаты тестирования</xsl:with-param>
        </xsl:call-template>
        <table class="nb-info">
          <xsl:if test="$rep-question-info = 1">
            <xsl:call-template name="info-row">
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
              <xsl:with-param name="label">Оценка:</xsl:with-param>
              <xsl:with-param name="value"><xsl:value-of select="normalize-space($s/mark)"/></xsl:with-param>
            </xsl:call-template>
          </xsl:if>
        </table>
      </xsl:if>
      <xsl:if test="$section-part">
        <xsl:call-template name="part-heading">
          <xsl:with-param name="n" select="$n-summary + 1"/>
          <xsl:with-param name="text">. Результаты тестирования по секциям</xsl:with-param>
        </xsl:call-template>
        <div class="nb-sections">
          <xsl:for-each select="section-out">
            <h3 class="nb-section">
              <xsl:text>Секция №</xsl:text>
              <xsl:value-of select="@number"/>
              <xsl:text>. "</xsl:text>
              <xsl:value-of select="normalize-space(section-name)"/>
              <xsl:text>"</xsl:text>
            </h3>
            <table class="nb-info">
              <xsl:if test="$rep-insect-question-info = 1">
                <xsl:call-template name="info-row">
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
                  <xsl:with-param name="label">Оценка:</xsl:with-param>
                  <xsl:with-param name="value"><xsl:value-of select="normalize-space(summary/mark)"/></xsl:with-param>
                </xsl:call-template>
              </xsl:if>
            </table>
          </xsl:for-each>
        </div>
      </xsl:if>
      <xsl:call-template name="part-heading">
        <xsl:with-param name="n" select="$n-summary + $n-sections + 1"/>
        <xsl:with-param name="text">. Протокол тестирования</xsl:with-param>
      </xsl:call-template>
      <xsl:apply-templates select="section-out/question-out" mode="report"/>
    </div>
  </xsl:template>

</xsl:stylesheet>
