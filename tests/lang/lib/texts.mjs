// What the program prints in each language, for the language suites: the banner, the usage
// listing and a flag error, the Chinese byte for byte as the product has always printed it.
import { kRule } from '../../system/lib/program.mjs';

/** True when the text holds a CJK ideograph, CJK punctuation or a full-width form. */
export function hasCjk(text) {
  return /[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]/u.test(text);
}

/** The banner lines of a run without -remote, in lang ('zh' or 'en'), with its owner secret. */
export function lanBanner(lang, port, lanURL, secret) {
  const local = `http://127.0.0.1:${port}/host?s=${secret}`;
  return lang === 'zh'
    ? [kRule, '  Verdalo 已启动', `  电脑控制页: ${local}`, `  局域网配对: ${lanURL}`,
      '  需要跨网络？打开电脑控制页点「开启公网远程」', '  提示：保持本窗口开启，关闭窗口即退出', kRule]
    : [kRule, '  Verdalo is running', `  Control page on this PC: ${local}`,
      `  Pair a phone on this network: ${lanURL}`,
      '  Phone on another network? Open the control page and press "Turn on remote"',
      '  Tip: keep this window open; closing it quits Verdalo', kRule];
}

/** The usage listing of the program invoked as program, in lang. */
export function usage(lang, program) {
  const [relay, remote] = lang === 'zh'
    ? ['自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）', '启动即开启公网远程模式（跨网络控制）']
    : ['address of your own relay server, e.g. ws://server-IP:port (that server must also host the phone page)',
      'turn remote mode on at start (control across networks)'];
  return `Usage of ${program}:\n  -relay string\n    \t${relay}\n  -remote\n    \t${remote}\n`;
}

/** The complaint about the undefined flag -name, in lang. */
export function undefinedFlag(lang, name) {
  return lang === 'zh' ? `未定义的参数: -${name}` : `flag provided but not defined: -${name}`;
}

/** The farewell line, in lang. */
export function farewell(lang) {
  return lang === 'zh' ? '已退出。\n' : 'Verdalo has quit.\n';
}

/** An environment with exactly these language variables (the others removed). */
export function languageEnv(vars) {
  return { VERDALO_LANG: undefined, LC_ALL: undefined, LC_MESSAGES: undefined, LANG: undefined, ...vars };
}
