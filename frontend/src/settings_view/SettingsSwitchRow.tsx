export interface SettingsSwitchRowProps {
  label: string;
  description?: string;
  value: boolean;
  onChange: (value: boolean) => void;
  disabled: boolean;
}

export function SettingsSwitchRow({ label, description, value, onChange, disabled }: SettingsSwitchRowProps) {
  return (
    <div class={disabled ? 'settings-row disabled' : 'settings-row'}>
      <div class="settings-row-text">
        <div class="settings-row-label">{label}</div>
        {description && <div class="settings-row-desc">{description}</div>}
      </div>
      <button type="button" class={value ? 'settings-switch on' : 'settings-switch'} disabled={disabled} aria-pressed={value} onClick={() => onChange(!value)}>
        <span class="settings-switch-knob" />
      </button>
    </div>
  );
}
