import { afterEach, describe, expect, it, vi } from 'vitest';
import { api, errorText, onTaskUpdated, outsideMessage, type Binding } from './bridge';

const g = globalThis as { vesper?: Binding };

afterEach(() => {
  delete g.vesper;
});

describe('outside the application', () => {
  it('fails every operation at once with the run-in-the-desktop message', async () => {
    const names = Object.keys(api) as (keyof typeof api)[];
    expect(names.length).toBeGreaterThan(0);
    for (const name of names) {
      const op = api[name] as (...args: unknown[]) => Promise<unknown>;
      await expect(op('x', 'y')).rejects.toThrow(outsideMessage);
    }
  });

  it('subscribes to nothing', () => {
    const off = onTaskUpdated(() => {});
    expect(() => off()).not.toThrow();
  });
});

describe('inside the application', () => {
  function fake() {
    const call = vi.fn<Binding['call']>();
    return { call, on: vi.fn<Binding['on']>(() => () => {}) };
  }

  it('forwards the operation name and arguments in order and resolves with the result', async () => {
    const b = fake();
    b.call.mockResolvedValue([{ name: 't' }]);
    g.vesper = b;
    await expect(api.Tables('id1', 'shop')).resolves.toEqual([{ name: 't' }]);
    expect(b.call).toHaveBeenCalledWith('Tables', 'id1', 'shop');
    b.call.mockResolvedValue(null);
    await expect(api.CopyConfig()).resolves.toBeNull();
    expect(b.call).toHaveBeenLastCalledWith('CopyConfig');
  });

  it('passes the application error through unchanged', async () => {
    const b = fake();
    b.call.mockRejectedValue(new Error('数据源不存在'));
    g.vesper = b;
    await expect(api.Schemas('gone')).rejects.toThrow('数据源不存在');
  });

  it('delivers task events to the handler', () => {
    let deliver: ((data: unknown) => void) | undefined;
    const off = vi.fn();
    g.vesper = {
      call: vi.fn<Binding['call']>(),
      on: (event, handler) => {
        expect(event).toBe('task:updated');
        deliver = handler;
        return off;
      },
    };
    const seen: string[] = [];
    const unsubscribe = onTaskUpdated((t) => seen.push(t.id));
    deliver?.({ id: 'a1' });
    unsubscribe();
    expect(seen).toEqual(['a1']);
    expect(off).toHaveBeenCalled();
  });
});

describe('errorText', () => {
  it.each([
    [new Error('连接失败'), '连接失败'],
    [{ message: '对象消息' }, '对象消息'],
    ['纯文本', '纯文本'],
    [42, '42'],
  ])('shows %o as %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
