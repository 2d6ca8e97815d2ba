import { bridge_invoke } from './channel';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export type MessageKind = 'info' | 'warning' | 'error';

/** A standard set, or buttons with the page's own labels (Ok, then Cancel; Yes, No, then Cancel). */
export type MessageButtons =
  'Ok' | 'OkCancel' | 'YesNo' | 'YesNoCancel' | { OkCustom: string } | { OkCancelCustom: [string, string] } | { YesNoCancelCustom: [string, string, string] };

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: MessageButtons;
}

/** The two buttons of ask and confirm; a label left out keeps the button's standard text. */
export interface ConfirmOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

// One file dialog at a time: a second click (a double click) would open another dialog after the
// first, and what was picked in the first would be dropped.
let fileDialogOpen = false;

async function file_dialog(call: 'plugin:dialog|open' | 'plugin:dialog|save', options: object): Promise<unknown> {
  if (fileDialogOpen) return null;
  fileDialogOpen = true;
  try {
    return await bridge_invoke(call, Object.freeze({ ...options }));
  } finally {
    fileDialogOpen = false;
  }
}

/** A path, a list of paths (multiple), or null when the dialog was cancelled or another file dialog is open. */
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const answer = await file_dialog('plugin:dialog|open', options);
  return (answer ?? null) as string | string[] | null;
}

/** The chosen path, or null when the dialog was cancelled or another file dialog is open. */
export async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  const answer = await file_dialog('plugin:dialog|save', options);
  return typeof answer === 'string' ? answer : null;
}

/** Shows the text and resolves with the chosen button: its label, or "Ok", "Cancel", "Yes" or "No". */
export async function message(text: string, options: string | MessageOptions = {}): Promise<string> {
  const { title, kind, buttons } = typeof options === 'string' ? { title: options } : options;
  const answer = await bridge_invoke('plugin:dialog|message', { message: text, title, kind, buttons });
  return String(answer ?? '');
}

// The box answers with the chosen button's label, or the role's name when it has no label of its own.
async function two_buttons(
  text: string,
  options: string | ConfirmOptions,
  standard: 'YesNo' | 'OkCancel',
  [accept, reject]: [string, string],
): Promise<boolean> {
  const { title, kind, okLabel, cancelLabel } = typeof options === 'string' ? { title: options } : options;
  const labels: [string, string] = [okLabel ?? accept, cancelLabel ?? reject];
  const buttons: MessageButtons = okLabel === undefined && cancelLabel === undefined ? standard : { OkCancelCustom: labels };
  return (await message(text, { title, kind, buttons })) === labels[0];
}

/** A question with Yes and No; true for Yes. */
export function ask(text: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  return two_buttons(text, options, 'YesNo', ['Yes', 'No']);
}

/** A question with Ok and Cancel; true for Ok. */
export function confirm(text: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  return two_buttons(text, options, 'OkCancel', ['Ok', 'Cancel']);
}
